#pragma once
// A backdrop photo decoded small and upright: the picture-colour reader's input and the
// video dialog's thumbnail.
#include <cstdint>
#include <string>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::video::backdrop {

// At most 560 × 240 pixels, 3 bytes a pixel (red, green, blue), rows top to bottom.
struct SmallPicture {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// Opens the photo (`open`; its messages are passed on), scales it upright to fit
// 560 × 240 (small photos are enlarged: a 100 × 50 photo becomes 480 × 240) and lays it
// over #0F1115. Any thread; blocks on the file; allocates.
[[nodiscard]] rhombel_core::Result<SmallPicture> small_picture(const std::string& path);

}  // namespace rhombel::video::backdrop
