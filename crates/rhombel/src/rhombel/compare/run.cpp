/*
 * Carries out the compare subcommand, either as a printed listing or as playback with the
 * full-screen view. Both collect files, group them into pieces and load at the output's rate; the
 * listing loads every piece in turn, while playback loads just the first before the screen opens.
 * Playback then starts the player, hands the loaded parts to the App, sets the origin and runs the
 * screen loop. The piece's control stays usable after its engine has moved into the player, and it
 * is through this control that pausing and seeking are done.
 */
#include "rhombel/compare/run.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include <fmt/format.h>

#include "rhombel/files/standard_output.hpp"
#include "rhombel/compare/app.hpp"
#include "rhombel/compare/screen.hpp"
#include "rhombel/compare/time_text.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/parse_time.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/compare/curses_terminal.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::compare {

namespace {
constexpr std::uint32_t SHARED = 0;

// Seconds times rate as a frame number: NaN and negatives give 0, and values too large for 64 bits
// give the maximum instead of an undefined cast.
std::uint64_t saturating_frames(double v) noexcept {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

rhombel_core::Status list(const CompareArgs& args) {
    auto rate_found = player::output_rate(SHARED, 0);
    // A listing plays nothing, so without an output rate it goes on at 48000 Hz.
    const double rate = rate_found ? *rate_found : 48000.0;
    auto files = collect(args.paths);
    if (!files) return rhombel_core::fail_text(files.error());
    for (const Set& set : group(*files)) {
        auto loaded = load(set, rate, !args.no_match);
        if (!loaded) return rhombel_core::fail_text(loaded.error());
        // Printed piece by piece, so the lines of earlier pieces are already out when a later one
        // fails to load.
        put_standard_output(list_lines(set, *loaded, rate));
    }
    return {};
}

}  // namespace

// Versions are numbered from 1, and one without an entry in `gains_db` is shown with a gain of 0.
std::string list_lines(const Set& set, const LoadedPiece& loaded, double rate) {
    std::string out = fmt::format("{}  ({})\n", set.name, frames_text(loaded.control.len, rate));
    for (std::size_t i = 0; i < set.versions.size(); ++i) {
        const double gain = i < loaded.gains_db.size() ? loaded.gains_db[i] : 0.0;
        out += fmt::format("  {}  {:24} {:>5} dB  {}\n", i + 1, set.versions[i].name,
                           rhombel_core::numtext::fixed(gain, 1, true),
                           rhombel_core::one_line(set.versions[i].path.native()));
    }
    return out;
}

rhombel_core::Status run(CompareArgs args) {
    // A listing plays nothing, so it has no origin, nor a MIDI out version: --origin,
    // --midi-out and --no-midi are not looked at.
    if (args.list) return list(args);
    // An origin that is no time is refused before anything is read.
    std::optional<double> origin;
    if (args.origin) {
        origin = midiout::parse_time(*args.origin);
        if (!origin)
            return rhombel_core::fail("--origin: cannot read '{}' as a time", rhombel_core::one_line(*args.origin));
    }
    auto files = collect(args.paths);
    if (!files) return rhombel_core::fail_text(files.error());
    std::cerr << "loading ...\n";
    std::cerr.flush();
    std::vector<Set> sets = group(*files);
    std::string status;
    // Must precede the load, which relies on `midi_file` to add the silent clip and the combined
    // overview. Any message is kept for the screen's status.
    if (!args.no_midi && args.midi_out) status = add_midi_out(sets, *args.midi_out, midiout::ports());
    auto rate = player::output_rate(SHARED, 0);
    if (!rate) return rhombel_core::fail_text(rate.error());
    // `sets` is not empty here: `collect` refuses fewer than two files, and `group` puts every
    // file into some set.
    auto first = load(sets.front(), *rate, !args.no_match);
    if (!first) return rhombel_core::fail_text(first.error());
    // The player lifts its output by 6 dB ahead of its limiter; the versions are matched
    // to peak at -1 dBFS already, so that lift is taken off before a sample is heard.
    first->control.paused->store(true, std::memory_order_relaxed);
    auto player = player::Player::start(std::move(first->engine), 0.1, SHARED, 0);
    if (!player) return rhombel_core::fail_text(player.error());
    player->stats->level_db.store(-6.0f, std::memory_order_relaxed);
    // Playback is released only once the level has been lowered.
    first->control.paused->store(false, std::memory_order_relaxed);

    App app{.pending = std::nullopt,
            .player = std::move(*player),
            .sets = std::move(sets),
            .overviews = std::move(first->overviews),
            .gains_db = std::move(first->gains_db),
            .hits = {},
            .status = std::move(status),
            .midi_port = args.no_midi ? std::nullopt : args.midi_out,
            .midi = std::nullopt,
            .control = first->control,
            .piece = 0,
            .version = 0,
            .rate = *rate,
            .timeline = std::nullopt,
            .matched = !args.no_match,
            .dragging = false,
            .quit = false};
    app.start_midi();

    if (origin) {
        if (app.control.len == 0) {
            app.control.origin->store(clips::NONE, std::memory_order_relaxed);
        } else {
            // Keeps the origin inside the piece: 1.5 s at 48000 Hz is frame 72000, and a time past
            // the end becomes the last frame. An empty piece is handled apart because `len - 1`
            // would wrap around to a huge number.
            const std::uint64_t t = std::min(app.control.len - 1, saturating_frames(*origin * *rate));
            app.control.origin->store(t, std::memory_order_relaxed);
            app.control.seek->store(t, std::memory_order_relaxed);
        }
    }

    // Done before the terminal is opened, so that it is never open without the hooks in place.
    compare::install_restoring_hooks();
    auto terminal = compare::CursesTerminal::open();
    if (!terminal) return rhombel_core::fail_text(terminal.error());
    // The result is held until the terminal has been restored and released, and only then
    // returned.
    const auto done = run_screen(**terminal, app);
    (void)(*terminal)->restore();
    terminal->reset();
    return done;
}

}  // namespace rhombel::compare
