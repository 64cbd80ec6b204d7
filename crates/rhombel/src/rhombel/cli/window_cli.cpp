/*
 * Turns the window program's words into start options, or into an exit code with the text to
 * print. parse_window_command_line builds a CLI11 app bound to a local WindowCli, prepares the
 * words, parses them and copies the filled fields into LiveArgs; help, version and refusals leave
 * early as a CliExit. video_reply_of registers the same options but runs no parse: it looks up two
 * values straight from the words, so it can also answer for a command line that the parse refuses.
 */
#include "rhombel/cli/window_cli.hpp"

#include <cmath>
#include <filesystem>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel/cli/checks.hpp"
#include "rhombel/cli/option_words.hpp"
#include "rhombel/files/os_text.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/product/version.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {
namespace {

constexpr std::string_view HELP_HINT = "For more information, try '--help'.";

// The "Usage: ..." line of the command's help.
std::string window_usage_line(const CLI::App& app) {
    const std::string help = app.help();
    // Cuts from "Usage:" to the end of that line. If no newline follows, the length comes out huge
    // and substr stops at the end of the text; without "Usage:" the result is empty.
    const auto at = help.find("Usage:");
    if (at == std::string::npos) return {};
    return help.substr(at, help.find('\n', at) - at);
}

}  // namespace

void WindowCli::augment_args(CLI::App& app) {
    // Typing this flag makes the parse throw CallForVersion, which parse_window_command_line turns
    // into exit code 0.
    app.set_version_flag("-V,--version", std::string(version()));
    app.add_option("FILE", file, "MIDI file to open at start, stopped: Play or Space plays it");
    app.add_option("--midi-in", midi_in,
                   "MIDI input port to listen to at start (substring of its name); `m` changes it")
        ->type_name("MIDI_IN");
    // Set before the option is added, because the same text is both the value when --delay is
    // missing and the default shown in the help.
    delay = rhombel_core::numtext::plain(0.02);
    app.add_option("--delay", delay,
                   "Seconds between a note arriving and being heard (render-ahead buffer); 20 ms, the shortest "
                   "the player takes through the sound server (no gaps there on busy songs)")
        ->type_name("DELAY")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // The delay stays text in the record. This check makes sure it reads as a finite
                // number, so from_arg_matches_mut can parse it again without an error path.
                const auto x = rhombel_core::numtext::parse(v);
                if (!x) return fmt::format("'{}' is not a number", v);
                if (!std::isfinite(*x)) return fmt::format("'{}' is not a finite number", v);
                return {};
            },
            ""))
        ->default_str(delay);
    osc_in = std::to_string(product::current().osc_port);
    app.add_option("--osc-in", osc_in,
                   "UDP port on this machine to listen on for OSC notes and pedals (docs/osc.md); 0 = off")
        ->type_name("OSC_IN")
        ->check(udp_port_check())
        ->default_str(osc_in);
    app.add_flag("--silent", silent, "Render but send the audio nowhere (testing)");
    app.add_flag("--exclusive", exclusive,
                 "Take the sound card for this program alone (its own ALSA device): what is played is heard "
                 "sooner and the delay goes down to 15 ms, but no other program sounds on that device while the "
                 "player runs");
    app.add_option("--midi-out", midi_out,
                   "MIDI output port (its name, or part of it) chosen first in the MIDI out list, where a file's "
                   "notes go instead of to the engine, for another instrument to play (else the one chosen last "
                   "time)")
        ->type_name("MIDI_OUT");
    sound.augment_args(app);
    // The sound options set a description of their own.
    app.description("The player in a window of its own");
    app.add_option("--settings", settings,
                   "Keep the choices made between runs (MIDI in and out, the output, the delay, the volume, the "
                   "preset) in this file instead of the usual one (`~/.config/Ferrowick/Rhombel/settings.json`): "
                   "a test copy started beside the installed one then leaves the installed one's choices as they "
                   "were. None in a host")
        ->type_name("FILE")
        ->check(not_empty_path());
    // Added after --settings so that these options close the help list.
    video.augment_args(app);
}

live::LiveArgs WindowCli::from_arg_matches_mut() const {
    live::LiveArgs args;
    args.midi_file = file;
    args.midi_in = midi_in;
    // The texts were checked during the parse, or are the defaults set by augment_args, so the
    // fallbacks matter just for a record filled in another way: 0.02 s of delay, and port 0, which
    // means OSC is off.
    args.delay = rhombel_core::numtext::parse(delay).value_or(0.02);
    args.osc_in = static_cast<std::uint16_t>(rhombel_core::numtext::parse_unsigned(osc_in, 65535).value_or(0));
    args.silent = silent;
    args.exclusive = exclusive;
    args.midi_out = midi_out;
    args.sound = sound;
    args.settings = settings;
    args.video = video;
    return args;
}

std::variant<live::LiveArgs, CliExit> parse_window_command_line(const std::vector<std::string>& args) {
    // Usage lines name the program as it is typed.
    std::string program = args.empty() ? std::string() : std::filesystem::path(args.front()).filename().string();
    // Covers an empty argument list as well as a first word without a file name.
    if (program.empty()) program = "rhombel";
    CLI::App app("", program);
    WindowCli cli;
    cli.augment_args(app);
    // Builds the refusal from the app's current help, so it may be called only after the options
    // have been added.
    const auto refused = [&](const std::string& message) {
        return CliExit{2, "", fmt::format("error: {}\n\n{}\n\n{}\n", message, window_usage_line(app), HELP_HINT)};
    };
    auto words = ready_words(app, args, 1);
    if (!words) return refused(words.error());
    // CLI11's vector parse takes the words last first. The range also leaves out the first word,
    // the program: {rhombel, --delay, 0.03} becomes {0.03, --delay}. With no words nothing is
    // subtracted, since the iterator would step outside the range.
    std::vector<std::string> reversed(words->rbegin(), words->rend() - (words->empty() ? 0 : 1));
    try {
        // The handlers run from special to general. Help, version and extra words are all
        // ParseErrors in CLI11, so if the ParseError handler came first, asking for help would end
        // as a refusal with code 2.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return CliExit{0, app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return CliExit{0, app.help("", CLI::AppFormatMode::All), ""};
    } catch (const CLI::CallForVersion& e) {
        return CliExit{0, fmt::format("{} {}\n", app.get_name(), e.what()), ""};
    } catch (const CLI::ExtrasError&) {
        return refused(unexpected_words(app));
    } catch (const CLI::ParseError& e) {
        return refused(rhombel_core::one_line(e.what()));
    }
    // In a video hand-off the preset is the composing program's, for the tag line.
    if (const CLI::Option* preset = app.get_option("--preset"); cli.video.make_video && preset->count() > 0) {
        if (!preset->results().empty()) cli.video.preset_text = display_text(preset->results().front());
        cli.sound.preset = "default";
    }
    return cli.from_arg_matches_mut();
}

std::optional<sys::linux::SocketAddress> video_reply_of(const std::vector<std::string>& args) {
    CLI::App app;
    WindowCli cli;
    // Nothing is parsed into `cli`; the options are registered so that last_value can tell which
    // words are options and which are their values.
    cli.augment_args(app);
    if (!last_value(app, args, 1, "make-video")) return std::nullopt;
    const auto port = last_value(app, args, 1, "reply-port");
    // A missing port and an unreadable one both end as nullopt; the limit 65535 lets the number
    // fit the 16-bit cast below.
    const auto n = port ? rhombel_core::numtext::parse_unsigned(*port, 65535) : std::nullopt;
    if (!n) return std::nullopt;
    return sys::linux::SocketAddress::loopback(static_cast<std::uint16_t>(*n));
}

}  // namespace rhombel
