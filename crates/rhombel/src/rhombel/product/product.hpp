#pragma once
// The product record: the static facts each deliverable's entry makes current once at
// start, read by titles, folder names, help texts, the preset code and the OSC server.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace rhombel::product {

struct Product {
    std::string_view name;                                   // window titles, folder names, texts naming the product
    std::string_view cli_name;                               // the command-line tool's name
    std::string_view help_url;                               // the online user guide
    std::string_view description;                            // the one-paragraph description
    std::string_view default_preset;                         // the name the preset "default" is shown under
    std::span<const std::string_view> former_default_names;  // the default preset's former names, in order
    std::string_view default_description;                    // the default preset's one-line description
    // (parameter name, value) pairs set on the preset "default", in order.
    std::span<const std::pair<std::string_view, double>> default_overrides;
    std::uint16_t osc_port = 0;  // the OSC port used when none is given
};

// This program's own record: "Rhombel", default preset "Vororor Ida" (formerly
// "First Kit"), no default overrides, OSC port 9317.
extern const Product DRUMS;

// Makes a record current; the first call wins, later calls change nothing. Any thread.
void set_current(const Product& product) noexcept;

// The record in force: the one set, else DRUMS. Any thread; wait-free.
[[nodiscard]] const Product& current() noexcept;

}  // namespace rhombel::product
