#include "rhombel_core/utf8.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace rhombel_core {

std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
    if (bytes.empty()) return 0;
    const auto b0 = static_cast<std::uint8_t>(bytes[0]);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    // One branch for each row of the table of well-formed sequences, alike bodies included.
    // NOLINTBEGIN(bugprone-branch-clone)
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
    // NOLINTEND(bugprone-branch-clone)
    if (bytes.size() < n) return 0;
    const auto b1 = static_cast<std::uint8_t>(bytes[1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return n;
}

bool valid_utf8(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence_length(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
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

namespace {

// Whether a message writes `c` as an escape: it would break the line, drive a terminal or
// turn the text's direction around.
bool escaped(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The code point of the well-formed sequence of `n` bytes that `text` starts with.
char32_t code_point(std::string_view text, std::size_t n) noexcept {
    const auto b0 = static_cast<std::uint8_t>(text[0]);
    char32_t c = n == 1 ? b0 : n == 2 ? b0 & 0x1Fu : n == 3 ? b0 & 0x0Fu : b0 & 0x07u;
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<std::uint8_t>(text[i]) & 0x3Fu);
    return c;
}

// The text's characters, each ill-formed byte taken as U+FFFD.
std::u32string characters_of(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n == 0) {
            out.push_back(U'\uFFFD');
            text.remove_prefix(1);
            continue;
        }
        out.push_back(code_point(text, n));
        text.remove_prefix(n);
    }
    return out;
}

std::string shaped(std::string_view text, bool quoted, bool cut) {
    std::u32string chars = characters_of(text);
    if (cut && chars.size() > NAME_MOST) {
        const std::size_t tail = NAME_MOST - NAME_HEAD - 1;
        chars = chars.substr(0, NAME_HEAD) + U'\u2026' + chars.substr(chars.size() - tail);
    }
    std::string out;
    out.reserve(text.size() + (quoted ? 2 : 0));
    if (quoted) out += '"';
    for (const char32_t c : chars) {
        if (c == U'\n')
            out += "\\n";
        else if (c == U'\r')
            out += "\\r";
        else if (c == U'\t')
            out += "\\t";
        else if (quoted && c == U'\0')
            out += "\\0";
        else if (quoted && (c == U'"' || c == U'\\'))
            out += {'\\', static_cast<char>(c)};
        else if (escaped(c))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            append_utf8(out, c);
    }
    if (quoted) out += '"';
    return out;
}

}  // namespace

std::string one_line(std::string_view text) { return shaped(text, false, true); }

std::string quoted_line(std::string_view text) { return shaped(text, true, true); }

std::string escaped_line(std::string_view text) {
    if (!escapes_any(text)) return std::string(text);
    return shaped(text, false, false);
}

bool escapes_any(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto b0 = static_cast<std::uint8_t>(text[0]);
        if (b0 >= 0x20 && b0 < 0x7F) {  // printable ASCII, the common case
            text.remove_prefix(1);
            continue;
        }
        const std::size_t n = utf8_sequence_length(text);
        if (n == 0) return true;
        if (escaped(code_point(text, n))) return true;
        text.remove_prefix(n);
    }
    return false;
}

}  // namespace rhombel_core
