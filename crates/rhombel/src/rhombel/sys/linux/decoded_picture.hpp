#pragma once
// JPEG and PNG photos decoded from bytes in memory (libjpeg-turbo, libpng), with the EXIF
// orientation that a camera stored (libexif). Photos are outside input: the size is read
// from the header and checked against the limits before any pixel memory is taken.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace rhombel::sys::linux {

enum class PictureKind : std::uint8_t { Jpeg, Png };

// Why a picture was not decoded: the bytes are not a picture of that kind (or are
// damaged), or the header names a size beyond the limits.
enum class PictureFault : std::uint8_t { Unreadable, TooLarge };

struct PictureLimits {
    std::uint64_t max_side = 20000;        // pixels, either side
    std::uint64_t max_pixels = 100000000;  // width × height
};

// How the decoded alpha is stored: colours multiplied by it (for scaling and compositing)
// or as the file has them (straight).
enum class Alpha : std::uint8_t { Premultiplied, Straight };

// A decoded picture: RGBA (premultiplied unless asked otherwise), 4 bytes a pixel, rows top to bottom without gaps,
// in the stored orientation. `orientation` is the EXIF orientation value (1..8) when the
// file carries one in its first image directory, else 0.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint16_t orientation = 0;
};

// Decodes the bytes as the given kind. A side of 0, a damaged stream or a file of the
// other kind is Unreadable; a side above `max_side` or more than `max_pixels` pixels is
// TooLarge, decided from the header before decoding. Libraries' own messages and warnings
// are swallowed. Any thread; allocates width × height × 4 bytes.
[[nodiscard]] std::expected<DecodedPicture, PictureFault> decode_picture(std::span<const std::uint8_t> bytes,
                                                                         PictureKind kind,
                                                                         const PictureLimits& limits = {},
                                                                         Alpha alpha = Alpha::Premultiplied);

// The EXIF orientation (tag 274 of the first image directory, a 16-bit number) in an EXIF
// block that starts with "Exif\0\0" or directly with the TIFF header; 0 when absent or
// unreadable. Any thread.
[[nodiscard]] std::uint16_t exif_orientation(std::span<const std::uint8_t> exif) noexcept;

}  // namespace rhombel::sys::linux
