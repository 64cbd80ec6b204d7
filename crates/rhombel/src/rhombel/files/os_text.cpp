#include "rhombel/files/os_text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "rhombel_core/utf8.hpp"

namespace rhombel {

std::string display_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = rhombel_core::utf8_sequence_length(bytes);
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
