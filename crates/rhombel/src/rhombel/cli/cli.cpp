/*
 * Turns the argument list into either one Command or the texts and exit code to end with. The
 * parser's definition is built first, then the raw words are checked, ready_words goes over those
 * after the subcommand, and only then does CLI11 parse them. CLI11 writes into locals of
 * parse_command_line, so the chosen record is moved out before that function returns.
 */
#include "rhombel/cli/cli.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include <CLI/CLI.hpp>

#include "rhombel/cli/option_words.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

constexpr std::string_view ABOUT = "Rhombel: MIDI in, the drums out (rendered to a file or played live)";
constexpr std::string_view HINT = "For more information, try '--help'.";

// Options whose values are paths: taken as the system gives them, never checked as text.
bool is_path_option(const CLI::Option& o) {
    // get_single_name gives the first long name without its dashes, or the bare name of a
    // positional, so entries must be spelled that way: "FILES" is the positional of loudness.
    static const std::set<std::string> paths = {"INPUT", "output", "report", "load-report", "preset-file", "FILES"};
    return paths.contains(o.get_single_name());
}

// The subcommand of that name, or none.
CLI::App* subcommand_named(CLI::App& app, const std::string& name) {
    // Given a filter, get_subcommands goes through all defined subcommands, entered or not, so
    // this works before the parse too.
    for (CLI::App* s : app.get_subcommands([&](CLI::App* a) { return a->get_name() == name; })) return s;
    return nullptr;
}

// Calls `f` on every option of a command, those of its option groups included.
void for_each_option(CLI::App& app, const std::function<void(CLI::Option&)>& f) {
    for (CLI::Option* o : app.get_options()) f(*o);
    // CLI11 keeps an option group as a subcommand with an empty name, hence the recursion.
    for (CLI::App* group : app.get_subcommands([](CLI::App* a) { return a->get_name().empty(); }))
        for_each_option(*group, f);
}

// The "Usage: ..." line of a command's help.
std::string usage_line(const CLI::App& app) {
    const CLI::App* parent = app.get_parent();
    const std::string help = parent ? app.help(parent->get_name()) : app.help();
    const auto at = help.find("Usage:");
    if (at == std::string::npos) return {};
    // Without a line break find gives npos, and npos - at is still large enough for substr to take
    // the rest.
    return help.substr(at, help.find('\n', at) - at);
}

// The deepest command that the parse entered (the tool itself when none).
const CLI::App* entered(const CLI::App& app) {
    const CLI::App* at = &app;
    while (true) {
        // Without a filter get_subcommands lists only what the parse entered, so the loop stops at
        // the last command reached.
        const auto subs = at->get_subcommands();
        if (subs.empty()) return at;
        at = subs.front();
    }
}

CliExit parse_error(const CLI::App& at, const std::string& message) {
    return CliExit{2, "", fmt::format("error: {}\n\n{}\n\n{}\n", message, usage_line(at), HINT)};
}

}  // namespace

std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args) {
    const auto& record = product::current();
    std::string shown_name(record.cli_name);
    if (!args.empty()) {
        // Help shows the name the tool was started by: "/opt/bin/tool" gives "tool". An empty or
        // non-UTF-8 name leaves the product's own, which the version text uses in either case.
        const std::string base = std::filesystem::path(args[0]).filename().string();
        if (!base.empty() && rhombel_core::valid_utf8(base)) shown_name = base;
    }

    CLI::App app(std::string(ABOUT), shown_name);
    app.set_version_flag("-V,--version", fmt::format("{} {}", record.cli_name, version()));
    app.require_subcommand(1);
    Command::Matches matches;
    Command::augment_subcommands(app, matches);
    std::vector<std::string> help_of;
    app.add_subcommand("help", "Print this message or the help of the given subcommand(s)")
        ->add_option("SUBCOMMAND", help_of, "The subcommand whose help to print")
        ->type_name("SUBCOMMAND");

    const CLI::Validator text_check(
        [](std::string& v) -> std::string {
            return rhombel_core::valid_utf8(v) ? std::string() : "invalid UTF-8 was detected";
        },
        "");
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        for_each_option(*sub, [&](CLI::Option& o) {
            // Switches expect no items and have no text to check. The loop runs after "help" is
            // added, so its SUBCOMMAND word is checked as well.
            if (o.get_items_expected_max() > 0 && !is_path_option(o)) o.check(text_check);
        });

    // This also guards the reads of args[1] below.
    if (args.size() <= 1) return CliExit{2, "", app.help()};

    if (!args[1].starts_with("-") && !subcommand_named(app, args[1]))
        return parse_error(app, fmt::format("unrecognized subcommand {}", rhombel_core::quoted_line(args[1])));
    // A word before the subcommand that is none of the tool's own options (help, version)
    // is named as what it is, not taken for a missing subcommand.
    for (std::size_t i = 1; i < args.size() && args[i].starts_with("-"); ++i)
        if (app.get_option_no_throw(args[i]) == nullptr)
            return parse_error(app, fmt::format("unrecognized option {}", rhombel_core::quoted_line(args[i])));
    std::vector<std::string> words = args;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with("-")) {
            if (CLI::App* command = subcommand_named(app, words[i])) {
                // Only the words after the subcommand are read against its options: with {"tool",
                // "render", "a.mid"} i is 1 and reading starts at 2. The moved-from list is
                // replaced before it is used again.
                auto ready = ready_words(*command, std::move(words), i + 1);
                if (!ready) return parse_error(*command, ready.error());
                words = std::move(*ready);
            }
            break;
        }

    // CLI11 takes a vector of words last first and without the program's name: {"tool", "render",
    // "a.mid"} becomes {"a.mid", "render"}.
    std::vector<std::string> reversed(words.rbegin(), words.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // app.help() passes on to the subcommand entered, so "render --help" prints the help of
        // render.
        return CliExit{0, app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return CliExit{0, app.help("", CLI::AppFormatMode::All), ""};
    } catch (const CLI::CallForVersion& e) {
        return CliExit{0, std::string(e.what()) + "\n", ""};
    } catch (const CLI::ExtrasError&) {
        return parse_error(*entered(app), unexpected_words(*entered(app)));
    } catch (const CLI::ParseError& e) {
        // ParseError is the base of the exceptions caught above, so it must stay last, or a
        // request for help would end as an error.
        return parse_error(*entered(app), rhombel_core::one_line(e.what()));
    }

    if (app.got_subcommand("help")) {
        // The formatter is called directly because app.help() would pass on to the entered "help"
        // subcommand and print that one's help instead of the tool's.
        if (help_of.empty())
            return CliExit{0, app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal), ""};
        CLI::App* target = subcommand_named(app, help_of.front());
        if (!target)
            return CliExit{2, "",
                           fmt::format("error: unrecognized subcommand {}\n\n{}\n\n{}\n",
                                       rhombel_core::quoted_line(help_of.front()),
                                       usage_line(*subcommand_named(app, "help")), HINT)};
        return CliExit{0, target->help(app.get_name()), ""};
    }

    // "help" has to be dealt with before this call, which has no record for it and would refuse
    // the name.
    auto command = Command::from_arg_matches_mut(app, matches);
    if (!command) return CliExit{2, "", fmt::format("error: {}\n", command.error())};
    return Cli{std::move(*command)};
}

}  // namespace rhombel
