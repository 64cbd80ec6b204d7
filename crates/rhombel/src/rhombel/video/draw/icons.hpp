#pragma once
// Icons built into the program, as PNG files.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace rhombel::video::draw {

struct Icon {
    std::string_view name;
    std::uint64_t size;                 // pixels a side
    std::span<const std::uint8_t> png;  // 8-bit RGBA
};

// The composing program Lyrandel's icon at 150 and 130 pixels, both named "lyrandel".
extern const std::array<Icon, 2> ICONS;

}  // namespace rhombel::video::draw
