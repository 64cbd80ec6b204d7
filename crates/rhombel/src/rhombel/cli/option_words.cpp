#include "rhombel/cli/option_words.hpp"

#include <algorithm>
#include <string_view>

#include <CLI/CLI.hpp>

namespace rhombel {
namespace {

// The option that the name (long without "--", or one letter) calls, among the command's
// own and those of its nameless groups; none when no option has it.
const CLI::Option* option_named(const CLI::App& command, const std::string& name, bool long_name) {
    for (const CLI::Option* o : command.get_options()) {
        if (o->get_positional()) continue;
        if (long_name ? o->check_lname(name) : o->check_sname(name)) return o;
    }
    for (const CLI::App* group : command.get_subcommands([](const CLI::App* a) { return a->get_name().empty(); }))
        if (const CLI::Option* o = option_named(*group, name, long_name)) return o;
    return nullptr;
}

// How many words after an option's name are its values when none is attached.
std::size_t values_taken(const CLI::Option& o) {
    return static_cast<std::size_t>(std::max(1, std::min(o.get_type_size_min(), o.get_items_expected_min())));
}

}  // namespace

std::vector<std::string> with_empty_values(const CLI::App& command, std::vector<std::string> words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string w = words[i];
        if (w == "--") break;
        if (w.size() < 2 || w[0] != '-') continue;
        if (w[1] == '-') {
            const auto eq = w.find('=');
            const CLI::Option* o = option_named(command, w.substr(2, eq == std::string::npos ? eq : eq - 2), true);
            if (!o || o->get_items_expected_max() == 0) continue;
            if (eq == std::string::npos) {
                i += values_taken(*o);
            } else if (eq + 1 == w.size()) {
                words[i] = w.substr(0, eq);
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
                ++i;
            }
            continue;
        }
        // Short options: flags may stand together ("-vq"); the first letter that takes a
        // value takes the rest of the word, or the next word when nothing is left.
        for (std::size_t at = 1; at < w.size(); ++at) {
            const CLI::Option* o = option_named(command, std::string(1, w[at]), false);
            if (!o) break;
            if (o->get_items_expected_max() == 0) continue;
            if (at + 1 == w.size()) i += values_taken(*o);
            break;
        }
    }
    return words;
}

}  // namespace rhombel
