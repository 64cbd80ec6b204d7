#include "rhombel_core/utf8.hpp"

#include <cstdint>

namespace rhombel_core {

bool valid_utf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            len = 1;
        else if (c == 0xE0) {
            len = 2;
            lo = 0xA0;
        } else if (c >= 0xE1 && c <= 0xEC)
            len = 2;
        else if (c == 0xED) {
            len = 2;
            hi = 0x9F;
        } else if (c >= 0xEE && c <= 0xEF)
            len = 2;
        else if (c == 0xF0) {
            len = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3)
            len = 3;
        else if (c == 0xF4) {
            len = 3;
            hi = 0x8F;
        } else
            return false;
        if (n - i - 1 < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += len + 1;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace rhombel_core
