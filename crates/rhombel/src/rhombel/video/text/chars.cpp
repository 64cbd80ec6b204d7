/*
 * Decodes UTF-8 bytes into code points and encodes code points back, with U+FFFD standing in for
 * what is ill-formed in either direction. lossy_text chains the two passes. None of the functions
 * keeps state between calls.
 */
#include "rhombel/video/text/chars.hpp"
#include "rhombel_core/utf8.hpp"

#include <cstdint>

namespace rhombel::video::text {

std::u32string chars_of(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t c = 0;
        char32_t low = 0;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, c = b0 & 0x1F, low = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, c = b0 & 0x0F, low = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, c = b0 & 0x07, low = 0x10000;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const auto b = static_cast<std::uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        // Here k is the number of bytes that belonged together. E2 82 41 stops at k = 2, gives one
        // U+FFFD, and 41 is then read as "A". E0 80 80 is complete but decodes to 0, below 0x800,
        // so it is rejected as overlong.
        if (k < len || c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            i += k;
            continue;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

std::string utf8_of(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = U'\uFFFD';
        }
        rhombel_core::append_utf8(out, c);
    }
    return out;
}

std::string lossy_text(std::string_view bytes) { return utf8_of(chars_of(bytes)); }

bool white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace rhombel::video::text
