#pragma once
// The built-in presets compiled into the program, and their lookup by name.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rhombel {

struct BuiltIn {
    std::string name;
    std::string description;
    std::string family;                  // heading under which lists group it
    std::vector<std::string> was_named;  // former names
    std::string_view json;               // the whole preset text
};

// The built-in list, built once on first use (concurrent first callers wait for it);
// shared and never changed. Texts whose "product" is not the current product's name
// are left out.
[[nodiscard]] std::span<const BuiltIn> built_ins();

// The built-in a name names: plain forms compared with every current name first, then
// with the former names. Nothing when none matches.
[[nodiscard]] const BuiltIn* built_in_named(std::string_view name);

// The plain form of a name (letters and digits, lower-cased, Unicode-aware).
[[nodiscard]] std::string plain(std::string_view text);

// The preset-name rule: the product's default preset name or a former name of it, in
// plain form, becomes "default"; anything else stays as written.
[[nodiscard]] std::string preset_name_rule(const std::string& value);

}  // namespace rhombel
