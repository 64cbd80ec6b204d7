/*
 * Lays a parsed JSON value out as indented text. One recursive function appends to a single
 * string, choosing by the value's type: containers write their own brackets, line ends and
 * separators and call it again one level deeper, while scalars are written in place. Nothing here
 * bounds the nesting, so the recursion goes as deep as the value does.
 */
#include "rhombel/files/json_text.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "rhombel/files/report.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel {
namespace {

void put(std::string& out, const nlohmann::json& v, int depth) {
    // Members stand one level further in than the closing bracket: at depth 1, `inner` is 4 spaces
    // and `outer` is 2.
    const std::string inner(2 * (depth + 1), ' ');
    const std::string outer(2 * depth, ' ');
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : v.items()) {  // std::map: sorted by key bytes
                // The separator goes before each member but the first, so that no comma trails the
                // last.
                if (!first) out += ",\n";
                first = false;
                out += inner;
                out += json_string(key);
                out += ": ";
                put(out, member, depth + 1);
            }
            out += '\n' + outer + '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const auto& element : v) {
                if (!first) out += ",\n";
                first = false;
                out += inner;
                put(out, element, depth + 1);
            }
            out += '\n' + outer + ']';
            return;
        }
        case nlohmann::json::value_t::string: out += json_string(v.get_ref<const std::string&>()); return;
        case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case nlohmann::json::value_t::number_float: out += rhombel_core::numtext::json(v.get<double>()); return;
        case nlohmann::json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        // Kept apart from the signed case: a value above 2^63 - 1 does not fit in std::int64_t.
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        default: out += "null"; return;  // null, and the binary and discarded kinds we never make
    }
}

}  // namespace

std::string pretty_json(const nlohmann::json& value) {
    std::string out;
    put(out, value, 0);
    return out;
}

}  // namespace rhombel
