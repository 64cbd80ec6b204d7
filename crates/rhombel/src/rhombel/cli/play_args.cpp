/*
 * Declares the options of a play command on a CLI11 parser and ties each to a field of the record.
 * Plain texts and switches are bound straight to their fields, while numbers go through callbacks
 * that parse the text again. CLI11 runs an option's checks before its callback, so a callback
 * takes the parsed value without testing it; this holds only while the checks refuse whatever the
 * parser refuses. The bindings point into the record, which must therefore stay in place until
 * parsing has ended.
 */
#include "rhombel/play/play_args.hpp"

#include <cmath>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "rhombel/cli/checks.hpp"
#include "rhombel_core/db.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::play {

namespace {

// A number in the numbers' usual syntax that is finite (and, with `most`, no larger).
CLI::Validator finite_seconds(std::optional<double> most) {
    // `most` is copied into the lambda because the check runs during parsing, after this call has
    // returned. The limit itself is allowed; only a larger number is refused.
    return CLI::Validator(
        [most](std::string& v) -> std::string {
            const auto x = rhombel_core::numtext::parse(v);
            if (!x || !std::isfinite(*x)) return "'" + v + "' is not a finite number";
            if (most && *x > *most) return fmt::format("'{}' is more than {} seconds", v, *most);
            return {};
        },
        "");
}

// A delay is a time to wait: none (0) or more.
CLI::Validator no_less_than_no_delay() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            // Text that is no number passes here, since the finite check attached before this one
            // has already refused it with its own message.
            const auto x = rhombel_core::numtext::parse(v);
            if (x && *x < 0) return "'" + v + "' is less than no delay (0 or more)";
            return {};
        },
        "");
}

}  // namespace

void PlayArgs::augment_args(CLI::App& app) {
    // The shared sound options set a description of their own, so the command's text is kept here
    // and put back at the end.
    const std::string about = app.get_description();
    app.add_option("FILE", file, "MIDI file to play (streamed in real time, as if it arrived live)")->type_name("");
    app.add_option("--midi-in", midi_in, "MIDI input port to listen to (case-insensitive substring of its name)")
        ->type_name("MIDI_IN");
    app.add_option_function<std::string>(
           "--osc-in",
           [this](const std::string& v) {
               // The limit 65535 is the largest 16-bit value, so the cast loses nothing.
               osc_in = static_cast<std::uint16_t>(*rhombel_core::numtext::parse_unsigned(v, 65535));
           },
           "UDP port on this machine to listen on for OSC notes and pedals (docs/osc.md)")
        ->type_name("OSC_IN")
        ->check(udp_port_check());
    app.add_flag("--list", list, "List MIDI input ports, then exit");
    // default_str only gives the help its text; without --delay the field keeps the value it
    // started with.
    app.add_option_function<std::string>(
           "--delay", [this](const std::string& v) { delay = *rhombel_core::numtext::parse(v); },
           "Seconds between a note arriving and being heard (render-ahead buffer)")
        ->type_name("DELAY")
        ->check(finite_seconds(LONGEST_DELAY))
        ->check(no_less_than_no_delay())
        ->default_str("0.02");
    app.add_option_function<std::string>(
           "--duration", [this](const std::string& v) { duration = *rhombel_core::numtext::parse(v); },
           "Stop after this many seconds (MIDI input mode runs until closed otherwise)")
        ->type_name("DURATION")
        ->check(finite_seconds(std::nullopt));
    app.add_option_function<std::string>(
           "--volume", [this](const std::string& v) { volume = static_cast<float>(*rhombel_core::numtext::parse(v)); },
           "Output volume in dB ahead of the limiter (0 = as the engine renders; the limiter keeps raised peaks from "
           "clipping)")
        ->type_name("VOLUME")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // Finite as a 32-bit float too (1e39 would become infinite), and so is the
                // gain the player drives its limiter with, 6 dB above the volume: past about
                // +760 dB it is infinite, and the sound with it.
                const auto x = rhombel_core::numtext::parse(v);
                if (!x || !std::isfinite(*x)) return "'" + v + "' is not a finite number";
                // Narrowed before the test, so that what is tested is the same 32-bit value the
                // callback stores.
                const auto db = static_cast<float>(*x);
                if (!std::isfinite(db) || !std::isfinite(rhombel_core::db_to_gain_f(db + 6.0f)))
                    return "'" + v + "' is out of range for a volume in dB";
                return {};
            },
            ""))
        ->default_str("0");
    app.add_flag("--silent", silent, "Render but send the audio nowhere (testing)");
    app.add_flag("--exclusive", exclusive,
                 "Take the sound card for this program alone (its own ALSA device): a shorter delay, and no "
                 "other program sounds on it meanwhile");
    // Must come before the lines below: get_option throws when the command has no option of that
    // name, and --quality and --verbose are added here.
    sound.augment_args(app);
    // A play writes no report and says no render's summary.
    app.get_option("--quality")
        ->description("A quality: draft, regular or final. The kit sounds the same, and takes the same time, at each");
    app.get_option("--verbose")
        ->description(
            "At the end, say on the error stream the priorities the render and output threads ran at and "
            "the render time per block");
    app.description(about);
}

}  // namespace rhombel::play
