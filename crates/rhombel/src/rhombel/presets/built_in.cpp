/*
 * Parses the embedded JSON texts into a list filtered to the current product, and finds entries in
 * it by name. The list is built on the first call of built_ins and then kept in a static, so the
 * spans and pointers handed out stay valid while the program runs. Lookups put both sides through
 * plain, and preset_name_rule compares the product's default names the same way without touching
 * the list.
 */
#include "rhombel/presets/built_in.hpp"

#include <nlohmann/json.hpp>

#include "rhombel/presets/built_in_texts.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/selections/plain.hpp"

namespace rhombel {
namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::vector<BuiltIn> build_list() {
    std::vector<BuiltIn> list;
    const std::string_view product = product::current().name;
    for (std::string_view text : BUILT_IN_TEXTS) {
        const auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        // With exceptions off, a text that is not JSON comes back discarded and ends the program,
        // while valid JSON of another shape is merely skipped.
        if (root.is_discarded()) rhombel_core::abort_with("a built-in preset's file");
        if (!root.is_object()) continue;
        const auto p = root.find("product");
        if (p == root.end() || !p->is_string() || p->get<std::string>() != product) continue;
        // The last field is a view of the embedded text, not a copy.
        BuiltIn b{text_of(root, "name"), text_of(root, "description"), text_of(root, "family"), {}, text};
        if (const auto w = root.find("was_named"); w != root.end() && w->is_array())
            for (const auto& item : *w)
                if (item.is_string()) b.was_named.push_back(item.get<std::string>());
        list.push_back(std::move(b));
    }
    return list;
}

}  // namespace

std::span<const BuiltIn> built_ins() {
    static const std::vector<BuiltIn> SET = build_list();
    return SET;
}

const BuiltIn* built_in_named(std::string_view name) {
    const std::string wanted = plain(name);
    const auto list = built_ins();
    for (const auto& b : list)
        if (plain(b.name) == wanted) return &b;
    // Former names wait until every current name has failed, so an old name cannot hide a preset
    // that bears it now.
    for (const auto& b : list)
        for (const auto& former : b.was_named)
            if (plain(former) == wanted) return &b;
    return nullptr;
}

std::string plain(std::string_view text) { return rhombel_core::selections::plain(text); }

std::string preset_name_rule(const std::string& value) {
    const auto& record = product::current();
    const std::string p = plain(value);
    if (p == plain(record.default_preset)) return "default";
    for (const auto& former : record.former_default_names)
        if (p == plain(former)) return "default";
    return value;
}

}  // namespace rhombel
