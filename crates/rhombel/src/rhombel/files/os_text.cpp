#include "rhombel/files/os_text.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace rhombel {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when the
// bytes there are ill-formed.
std::size_t sequence_length(std::string_view s) noexcept {
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 == 0xE0)
        n = 3, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC)
        n = 3;
    else if (b0 == 0xED)
        n = 3, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF)
        n = 3;
    else if (b0 == 0xF0)
        n = 4, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
        n = 4;
    else if (b0 == 0xF4)
        n = 4, hi = 0x8F;
    else
        return 0;
    if (s.size() < n) return 0;
    const auto b1 = static_cast<std::uint8_t>(s[1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return n;
}

}  // namespace

bool is_valid_text(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const std::size_t n = sequence_length(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string display_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = sequence_length(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                if (u < 0x20 || u == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", u);
                else
                    out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace rhombel
