/*
 * Converts text between UTF-8 strings and the host's fixed-size fields. The UTF-16 writer takes
 * one code point at a time from next_code and stops before one that no longer fits, while utf8_of
 * goes the other way and joins surrogate pairs. Broken input becomes U+FFFD and the conversion
 * goes on after it. Nothing is shared between calls.
 */
#include "rhombel_vst/text.hpp"
#include "rhombel_core/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace rhombel_vst {

namespace {

// The next code point of UTF-8 text at i (advancing i); a malformed byte reads as U+FFFD.
char32_t next_code(std::string_view s, std::size_t& i) noexcept {
    // The caller must keep i below s.size(), since this byte is read unchecked.
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut short by the end of the text uses up the rest as one U+FFFD.
    if (i + extra >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            // Stops on the offending byte, not past it, so it is read again as a start: C3 41
            // gives U+FFFD, then "A".
            i += k;
            return 0xFFFD;
        }
        c = (c << 6) | (t & 0x3F);
    }
    i += extra + 1;
    return c;
}

}  // namespace

void put_text(char* field, std::size_t size, std::string_view text) noexcept {
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void put_text(char16_t* field, std::size_t size, std::string_view text) noexcept {
    if (size == 0) return;
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code(text, i);
        if (c >= 0x10000) {
            if (at + 2 > size - 1) break;
            // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
            const char32_t v = c - 0x10000;
            field[at++] = static_cast<char16_t>(0xD800 + (v >> 10));
            field[at++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            if (at + 1 > size - 1) break;
            field[at++] = static_cast<char16_t>(c);
        }
    }
    field[at] = u'\0';
}

std::string utf8_of(const char16_t* text, std::size_t most) {
    std::string out;
    if (text == nullptr) return out;
    // The bound is tested before the unit is read, so a field without a NUL is not overrun.
    std::size_t n = 0;
    while (n < most && text[n] != u'\0') ++n;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            rhombel_core::append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            rhombel_core::append_utf8(out, 0xFFFD);
        } else {
            rhombel_core::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace rhombel_vst
