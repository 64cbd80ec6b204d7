/*
 * Copies well-formed UTF-8 sequences whole and puts a replacement mark for each byte that starts
 * none, so two stray bytes give two marks.
 */
#include "rhombel/files/os_text.hpp"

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

}  // namespace rhombel
