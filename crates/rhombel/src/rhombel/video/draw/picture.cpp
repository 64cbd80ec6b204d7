/*
 * Paints solid shapes into a tightly packed RGB buffer. Everything ends in fill_pixels, which
 * writes a run without checking bounds; fill does the clipping for it, and rounded turns its shape
 * into one fill per row.
 */
#include "rhombel/video/draw/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace rhombel::video::draw {

std::int64_t rint_i64(double x) noexcept {
    const double r = std::nearbyint(x);
    if (std::isnan(r)) {
        return 0;
    }
    // The limit is 2^63, the nearest double to the largest 64-bit value. Converting it would
    // already be undefined, hence the test includes equality.
    if (r >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (r <= -9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(r);
}

void fill_pixels(std::uint8_t* at, std::uint64_t n, std::uint32_t colour) noexcept {
    if (n == 0) {
        return;
    }
    // Four pixels as one 12-byte pattern, then whole patterns, then the rest.
    std::uint8_t pattern[12];
    for (int i = 0; i < 4; ++i) {
        pattern[3 * i] = static_cast<std::uint8_t>(colour);
        pattern[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
        pattern[3 * i + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    const std::uint64_t bytes = n * 3;
    std::uint64_t i = 0;
    // Five pixels are 15 bytes: one pattern and 3 bytes more. Both steps are whole pixels, so the
    // rest starts on red again.
    for (; i + 12 <= bytes; i += 12) {
        std::memcpy(at + i, pattern, 12);
    }
    std::memcpy(at + i, pattern, bytes - i);
}

Picture::Picture(std::uint64_t w, std::uint64_t h, std::uint32_t colour) : bytes(w * h * 3), width(w), height(h) {
    fill_pixels(bytes.data(), w * h, colour);
}

void Picture::fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t colour) noexcept {
    const auto w = static_cast<std::int64_t>(width);
    const auto h = static_cast<std::int64_t>(height);
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min(x1, w - 1);
    y1 = std::min(y1, h - 1);
    // Tested after the clipping, so it catches reversed corners as well as rectangles wholly
    // outside.
    if (x1 < x0 || y1 < y0) {
        return;
    }
    for (std::int64_t y = y0; y <= y1; ++y) {
        fill_pixels(bytes.data() + (static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x0)) * 3,
                    static_cast<std::uint64_t>(x1 - x0 + 1), colour);
    }
}

void Picture::rounded(double fx0, double fy0, double fx1, double fy1, double radius, std::uint32_t colour) noexcept {
    const std::int64_t x0 = rint_i64(fx0);
    const std::int64_t y0 = rint_i64(fy0);
    const std::int64_t x1 = rint_i64(fx1);
    const std::int64_t y1 = rint_i64(fy1);
    if (y1 < y0 || x1 < x0) {
        return;
    }
    // Distances in doubles: the corners may lie anywhere in the 64-bit range.
    const auto fx = [](std::int64_t v) { return static_cast<double>(v); };
    // A bar 10 pixels wide gets a radius of at most 5, so opposite corners cannot overlap.
    const double w = std::min({radius, (fx(x1) - fx(x0) + 1.0) / 2.0, (fx(y1) - fx(y0) + 1.0) / 2.0});
    // Only the rows inside the picture matter; the inset depends on the row's distance to
    // the nearer end.
    const std::int64_t first = std::max<std::int64_t>(y0, 0);
    const std::int64_t last = std::min<std::int64_t>(y1, static_cast<std::int64_t>(height) - 1);
    for (std::int64_t y = first; y <= last; ++y) {
        // Measured from the middle of the row to the nearer end. With a radius of 6 the first five
        // rows are inset by 4, 2, 1, 1 and 0.
        const double c = std::min(fx(y) - fx(y0), fx(y1) - fx(y)) + 0.5;
        std::int64_t inset = 0;
        if (w > c) {
            inset = rint_i64(w - std::sqrt(std::max(w * w - (w - c) * (w - c), 0.0)));
        }
        fill(x0 + inset, y, x1 - inset, y, colour);
    }
}

}  // namespace rhombel::video::draw
