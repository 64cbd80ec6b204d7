#pragma once
// The RGB picture that song video frames are painted into.
#include <cstdint>
#include <vector>

namespace rhombel::video::draw {

// Colours are one 32-bit value: red in the lowest byte, then green, then blue; the top
// byte is ignored.
[[nodiscard]] constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16);
}

// A colour written as #RRGGBB (0xRRGGBB) in the layout above.
[[nodiscard]] constexpr std::uint32_t hex(std::uint32_t rrggbb) noexcept {
    return rgb(static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
               static_cast<std::uint8_t>(rrggbb));
}

// An RGB picture: 3 bytes a pixel (red, green, blue), rows top to bottom without gaps.
struct Picture {
    std::vector<std::uint8_t> bytes;
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    Picture() = default;
    // Every pixel set to `colour`. Allocates width × height × 3 bytes.
    Picture(std::uint64_t width, std::uint64_t height, std::uint32_t colour);

    // Fills the rounded rectangle with corner pixels (x0, y0) and (x1, y1), both included
    // (rounded to whole pixels, ties to even), corner radius at most half of each side; no
    // anti-aliasing; clipped to the picture; nothing when x1 < x0 or y1 < y0. Allocates
    // nothing; any thread that owns the picture.
    void rounded(double x0, double y0, double x1, double y1, double radius, std::uint32_t colour) noexcept;

    // Fills columns x0..x1 of rows y0..y1 (all included), clipped to the picture.
    void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t colour) noexcept;
};

// Fills `n` pixels from `at` with a colour.
void fill_pixels(std::uint8_t* at, std::uint64_t n, std::uint32_t colour) noexcept;

// rint: to the nearest whole number, ties to even, saturated to 64 bits.
[[nodiscard]] std::int64_t rint_i64(double x) noexcept;

}  // namespace rhombel::video::draw
