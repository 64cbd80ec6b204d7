#include "rhombel/cli/option_words.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel_core/utf8.hpp"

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

bool is_switch(const CLI::Option& o) { return o.get_items_expected_max() == 0; }

// How many words after an option's name are its values when none is attached.
std::size_t values_taken(const CLI::Option& o) {
    return static_cast<std::size_t>(std::max(1, std::min(o.get_type_size_min(), o.get_items_expected_min())));
}

// The options whose values are usually negative numbers (dB, LUFS, a position that
// clamps), and --curve, whose knob may be written with a leading hyphen.
bool takes_hyphen_values(const CLI::Option& o) {
    static constexpr std::array<std::string_view, 7> NAMES = {"band-level-db", "normalize",        "loudness", "to",
                                                              "curve",         "picture-position", "volume"};
    return std::ranges::find(NAMES, o.get_single_name()) != NAMES.end();
}

// Whether a separate word after option `o` is an option rather than its value: every word
// that begins with "-" is, except, for the options that take such values, one that begins
// with a single "-" and names none of the command's one-letter options.
bool is_option_word(const CLI::App& command, const CLI::Option& o, const std::string& w) {
    if (w.size() < 2 || w[0] != '-') return false;
    if (w[1] == '-' || !takes_hyphen_values(o)) return true;
    return option_named(command, std::string(1, w[1]), false) != nullptr;
}

// What a switch's attached value may be, in any case.
bool switch_word(std::string value) {
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 8> WORDS = {"true", "false", "on", "off", "yes", "no", "1", "0"};
    return std::ranges::find(WORDS, value) != WORDS.end();
}

// The word that gives `value` to the option however it begins: the long name with "=".
std::string attached_form(const CLI::Option& o, const std::string& value) {
    const std::vector<std::string>& longs = o.get_lnames();
    if (!longs.empty()) return "--" + longs.front() + "=" + value;
    return "-" + o.get_snames().front() + value;  // a one-letter option takes the rest of its word
}

// What reading the words found: the words with "--name=" split, the first refusal, and
// every value given, in order.
struct Reading {
    std::vector<std::string> words;
    std::optional<std::string> refusal;
    std::vector<std::pair<const CLI::Option*, std::string>> given;
};

// Reads every word from `first` on, past a refusal too (a refused separate value is read
// as the option it looks like, an unknown option is passed over), so that what follows a
// refusal is still found.
Reading read_words(const CLI::App& command, std::vector<std::string> words, std::size_t first) {
    Reading r;
    const auto refuse = [&](std::string why) {
        if (!r.refusal) r.refusal = std::move(why);
    };
    const auto unrecognized = [&](const std::string& w) {
        refuse(fmt::format("unrecognized option {} (a file whose name begins with \"-\" is given as ./{}, or after --)",
                           rhombel_core::quoted_line(w), rhombel_core::one_line(w)));
    };
    // The separate values of option `o`, named as `typed`, from the word after `at`; gives
    // the index of the last word read.
    const auto separate = [&](std::size_t at, const CLI::Option& o, const std::string& typed) {
        for (std::size_t n = values_taken(o); n > 0 && at + 1 < r.words.size(); --n) {
            const std::string& next = r.words[at + 1];
            if (is_option_word(command, o, next)) {
                refuse(fmt::format(
                    "a value is required for '{}' but none was supplied ('{}' is taken as an option; write {} to "
                    "give it as the value)",
                    rhombel_core::one_line(typed), rhombel_core::one_line(next),
                    rhombel_core::one_line(attached_form(o, next))));
                break;
            }
            r.given.emplace_back(&o, next);
            ++at;
        }
        return at;
    };
    // A separate empty word after a switch is the value a script meant for it.
    const auto after_switch = [&](std::size_t at, const std::string& typed) {
        if (at + 1 < r.words.size() && r.words[at + 1].empty())
            refuse(fmt::format("unexpected argument \"\" ({} takes no value)", rhombel_core::one_line(typed)));
    };

    r.words = std::move(words);
    for (std::size_t i = first; i < r.words.size(); ++i) {
        const std::string w = r.words[i];
        if (w == "--") break;
        if (w.size() < 2 || w[0] != '-') continue;
        if (w[1] == '-') {
            const auto eq = w.find('=');
            const std::string name = w.substr(2, eq == std::string::npos ? eq : eq - 2);
            const CLI::Option* o = option_named(command, name, true);
            if (!o) {
                unrecognized(w);
            } else if (is_switch(*o)) {
                if (eq == std::string::npos) {
                    after_switch(i, w);
                } else if (const std::string value = w.substr(eq + 1); !switch_word(value)) {
                    refuse(fmt::format(
                        "--{}: '{}' is neither true nor false (a switch takes true, false, on, off, yes, no, 1 or 0)",
                        name, rhombel_core::one_line(value)));
                }
            } else if (eq == std::string::npos) {
                i = separate(i, *o, w);
            } else {
                r.given.emplace_back(o, w.substr(eq + 1));
                if (eq + 1 == w.size()) {
                    r.words[i] = w.substr(0, eq);
                    r.words.insert(r.words.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
                    ++i;
                }
            }
            continue;
        }
        // One-letter options: switches may stand together ("-vq"); the first letter that
        // takes a value takes the rest of the word, or the next word when nothing is left.
        for (std::size_t at = 1; at < w.size(); ++at) {
            const CLI::Option* o = option_named(command, std::string(1, w[at]), false);
            if (!o) {
                unrecognized(w);
                break;
            }
            if (is_switch(*o)) {
                if (at + 1 == w.size()) after_switch(i, "-" + std::string(1, w[at]));
                continue;
            }
            if (at + 1 < w.size()) {
                r.given.emplace_back(o, w.substr(at + 1));
            } else {
                i = separate(i, *o, "-" + std::string(1, w[at]));
            }
            break;
        }
    }
    return r;
}

}  // namespace

rhombel_core::Result<std::vector<std::string>> ready_words(const CLI::App& command, std::vector<std::string> words,
                                                           std::size_t first) {
    Reading r = read_words(command, std::move(words), first);
    if (r.refusal) return rhombel_core::fail_text(std::move(*r.refusal));
    return std::move(r.words);
}

std::optional<std::string> last_value(const CLI::App& command, const std::vector<std::string>& words, std::size_t first,
                                      std::string_view long_name) {
    const Reading r = read_words(command, words, first);
    std::optional<std::string> value;
    for (const auto& [o, v] : r.given)
        if (o->check_lname(std::string(long_name))) value = v;
    return value;
}

std::string unexpected_words(const CLI::App& command) {
    const std::vector<std::string> left = command.remaining();
    return fmt::format("unexpected argument {}",
                       rhombel_core::quoted_line(left.empty() ? std::string() : left.front()));
}

}  // namespace rhombel
