/*
 * Supplies a note colour from typed text or from a photo; the photo is first reduced by
 * small_picture, and the palette sees only that smaller version.
 */
#include "rhombel/video/hand/picture_colour.hpp"

#include "rhombel/video/backdrop/small_picture.hpp"
#include "rhombel/video/palette/palette.hpp"

namespace rhombel::video::hand {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // No digit has a negative value, so callers test for below zero.
    return -1;
}

}  // namespace

std::optional<draw::Rgb> hex_colour(std::string_view text) noexcept {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    std::uint8_t v[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]);
        const int lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // Two digits make one byte: "#1A2b3C" gives 1*16+10 = 26, 2*16+11 = 43 and 3*16+12 = 60.
        v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return draw::Rgb{v[0], v[1], v[2]};
}

rhombel_core::Result<draw::Rgb> picture_colour(const std::string& path) {
    auto small = backdrop::small_picture(path);
    if (!small) {
        return std::unexpected(small.error());
    }
    return palette::vivid(small->rgb);
}

}  // namespace rhombel::video::hand
