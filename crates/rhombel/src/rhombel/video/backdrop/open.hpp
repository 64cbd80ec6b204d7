#pragma once
// Opening a backdrop photo: the checks of `allowed`, then the whole decode with its camera
// orientation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rhombel/sys/linux/decoded_picture.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::backdrop {

// Orientation transform bits: rotate 90 (1), rotate 180 (2), rotate 270 (3), flip
// horizontal (8), flip vertical (16); the flip comes first, then the turn. 0 is upright.
inline constexpr std::uint8_t ROTATE_90 = 1;
inline constexpr std::uint8_t ROTATE_180 = 2;
inline constexpr std::uint8_t ROTATE_270 = 3;
inline constexpr std::uint8_t FLIP_HORIZONTAL = 8;
inline constexpr std::uint8_t FLIP_VERTICAL = 16;

// The transform that makes a picture with this EXIF orientation upright: 2 → 8, 3 → 2,
// 4 → 16, 5 → 11, 6 → 1, 7 → 9, 8 → 3, anything else 0.
[[nodiscard]] std::uint8_t transform_of(std::uint16_t orientation) noexcept;

// True when the transform turns by a quarter (rotation 90 or 270).
[[nodiscard]] constexpr bool quarter_turn(std::uint8_t transform) noexcept {
    return (transform & 3) == ROTATE_90 || (transform & 3) == ROTATE_270;
}

// A decoded photo in its stored orientation with the transform that sets it upright.
struct Opened {
    sys::linux::DecodedPicture picture;
    std::uint8_t transform = 0;
};

// `allowed`, then reads the file (at most 50,000,000 bytes) and decodes it: PNG when the
// extension is "png" in any ASCII case, else JPEG (a file of the other kind cannot be
// read). A side of 0 or a damaged file gives the cannot-be-read message; a side above
// 20000 or more than 100,000,000 pixels the too-large message, before decoding. Any
// thread; blocks on the file; allocates the decoded pixels.
[[nodiscard]] rhombel_core::Result<Opened> open(const std::string& path);

// The picture seen upright: pixel (x, y) of the upright picture (premultiplied RGBA) is
// at `base` + x × `step_x` + y × `step_y` bytes. Borrows the picture's bytes.
struct Upright {
    const std::uint8_t* base = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::ptrdiff_t step_x = 4;
    std::ptrdiff_t step_y = 0;
};

// The upright view of a decoded picture under a transform.
[[nodiscard]] Upright upright(const sys::linux::DecodedPicture& picture, std::uint8_t transform) noexcept;

}  // namespace rhombel::video::backdrop
