/*
 * Converts preset identifiers between the list form and the kept form, and into names to show. The
 * prefix picks the case, and what follows it is read as an index, a name or a path. A kept name
 * does not depend on the preset's place in the list, while an index does.
 */
#include "rhombel/live/slots/preset_id.hpp"

#include <filesystem>
#include <limits>
#include <system_error>

#include "rhombel/files/os_text.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel::live {
namespace {

constexpr std::string_view BUILTIN = "builtin:";
constexpr std::string_view SET = "set:";
constexpr std::string_view FILE = "file:";

std::string_view path_part(std::string_view id) {
    if (id.starts_with(FILE)) id.remove_prefix(FILE.size());
    return id;
}

}  // namespace

std::optional<std::size_t> built_in_index(std::string_view text) {
    // One "+" at most is dropped: "+3" reads as 3, "++3" fails at the second sign and "+" alone is
    // empty.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap round to a small index that looks
        // valid. 1844674407370955161 may still take the digit 5, which gives the 64-bit maximum,
        // but not 6.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value >= built_ins().size()) return std::nullopt;
    return static_cast<std::size_t>(value);
}

std::string path_stem(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name.empty()) {
        // A path that ends in a separator names its last folder.
        std::string_view rest = path;
        while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
        // Nothing but separators leaves no name. Otherwise rest ends in another character, so the
        // call below goes one level deep: "a/b.x/" becomes "a/b.x" and gives "b".
        if (rest.empty() || rest.size() == path.size()) return {};
        return path_stem(rest);
    }
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar", and ".conf" stays whole because its
    // dot is at 0.
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return display_text(name);
}

std::string kept_preset_id(std::string_view id) {
    // A rest that is no valid index, such as a name or a number past the end, falls through
    // unchanged, so an identifier already in the kept form stays as it is.
    if (id.starts_with(SET))
        if (const auto index = built_in_index(id.substr(SET.size())))
            return std::string(SET) + built_ins()[*index].name;
    return std::string(id);
}

std::optional<std::string> list_preset_id(std::string_view id) {
    if (id.size() >= BUILTIN.size() && id.starts_with(BUILTIN)) {
        if (player_preset(id.substr(BUILTIN.size()))) return std::string(id);
        return std::nullopt;
    }
    if (id.size() >= 4 && id.starts_with(SET)) {
        const std::string_view name = id.substr(SET.size());
        const auto list = built_ins();
        // An exact name wins; built_in_named is asked only when no entry matches.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) return std::string(SET) + std::to_string(i);
        // The index is the distance from the start of the list, so the pointer found must lie in
        // the same array that built_ins gives.
        if (const BuiltIn* found = built_in_named(name))
            return std::string(SET) + std::to_string(static_cast<std::size_t>(found - list.data()));
        return std::nullopt;
    }
    const std::string_view path = id.size() >= 4 ? path_part(id) : id;
    std::error_code ec;
    // With the error code, a path that cannot be looked at counts as no file instead of throwing.
    if (!path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec)) return std::string(id);
    return std::nullopt;
}

std::string preset_name_of(std::string_view id) {
    if (id.size() >= BUILTIN.size() && id.starts_with(BUILTIN)) {
        const std::string_view rest = id.substr(BUILTIN.size());
        if (rest == "default") return std::string(product::current().default_preset);
        return std::string(rest);
    }
    if (id.starts_with(SET)) {
        const std::string_view rest = id.substr(SET.size());
        if (const auto index = built_in_index(rest)) return built_ins()[*index].name;
        return std::string(rest);
    }
    return path_stem(id.size() >= 4 ? path_part(id) : id);
}

}  // namespace rhombel::live
