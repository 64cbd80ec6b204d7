#pragma once
// The product record: the static facts each deliverable's entry makes current once at
// start, read by titles, folder names, help texts and the preset code.
#include <span>
#include <string_view>
#include <utility>

namespace rhombel::product {

struct Product {
    std::string_view name;                           // compared with each built-in's "product"
    std::string_view cli_name;                       // the command-line tool's name
    std::string_view default_preset;                 // the default preset's name
    std::string_view default_description;            // the default preset's one-line description
    std::span<const std::string_view> former_names;  // the default preset's former names, in order
    // (parameter name, value) pairs set on the preset "default", in order.
    std::span<const std::pair<std::string_view, double>> default_overrides;
};

// This program's own record: "Rhombel", default preset "Vororor Ida" (formerly
// "First Kit"), no default overrides.
extern const Product DRUMS;

// Makes a record current; the first call wins, later calls change nothing. Any thread.
void set_current(const Product& product) noexcept;

// The record in force: the one set, else DRUMS. Any thread.
[[nodiscard]] const Product& current() noexcept;

}  // namespace rhombel::product
