#pragma once
// Note colours for song videos: a typed #RRGGBB colour, or the backdrop photo's own.
#include <optional>
#include <string>
#include <string_view>

#include "rhombel/video/draw/look.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::hand {

// "#RRGGBB" (exactly 7 bytes, six ASCII hexadecimal digits in either case) as a colour;
// nothing for any other text.
[[nodiscard]] std::optional<draw::Rgb> hex_colour(std::string_view text) noexcept;

// The photo's most vivid colour (small upright picture, then the palette), or the
// picture's message. Any thread; blocks on the file.
[[nodiscard]] rhombel_core::Result<draw::Rgb> picture_colour(const std::string& path);

}  // namespace rhombel::video::hand
