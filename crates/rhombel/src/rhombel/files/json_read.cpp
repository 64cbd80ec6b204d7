/*
 * Parses JSON text and turns the library's exceptions into error results. parse_json refuses a
 * leading byte-order mark, then has nested_within count brackets, so that text nested beyond
 * MAX_JSON_DEPTH is turned away before the parser runs.
 */
#include "rhombel/files/json_read.hpp"

#include <string>

namespace rhombel {

// One pass without recursion, skipping brackets inside strings: "[[1]]" reaches level 2, so it
// passes at depth 2 and fails at depth 1. The kinds of brackets are not matched, so true does not
// mean the text is valid JSON; the parser decides that.
bool nested_within(std::string_view text, std::size_t depth) noexcept {
    std::size_t level = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character, a quote included
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++level > depth) return false;
        } else if ((c == ']' || c == '}') && level > 0) {
            // Reached only above level 0: a stray closing bracket would otherwise wrap the
            // unsigned count.
            --level;
        }
    }
    return true;
}

rhombel_core::Result<nlohmann::json> parse_json(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return rhombel_core::fail_text("parse error at line 1, column 1: a byte-order mark is not JSON");
    if (!nested_within(text, MAX_JSON_DEPTH))
        return rhombel_core::fail("arrays and objects nested more than {} deep", MAX_JSON_DEPTH);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag, and what it read last:
        // an error never shows the text it was reading (a file may hold anything).
        if (const auto close = what.find("] "); what.starts_with("[json.") && close != std::string::npos)
            what.erase(0, close + 2);
        if (const auto read = what.find("; last read"); read != std::string::npos) what.erase(read);
        return rhombel_core::fail_text(std::move(what));
    }
}

}  // namespace rhombel
