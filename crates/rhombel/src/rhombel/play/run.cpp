#include "rhombel/play/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "rhombel/files/midi_file.hpp"
#include "rhombel/files/standard_output.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/player/feeders.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::play {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t add_frames(std::uint64_t a, std::uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

Ending::Ending(std::optional<double> duration, double rate, bool file, std::uint64_t file_end) noexcept
    : file_(file),
      file_end_(file_end),
      tail_end_(add_frames(file_end, player::frames_floor(rhombel_core::render::DEFAULT_TAIL_SECONDS, rate))),
      quiet_frames_(player::frames_floor(QUIET_SECONDS, rate)) {
    if (duration) duration_frames_ = player::frames_floor(*duration, rate);
}

bool Ending::ends(const Playing& now) const noexcept {
    if (duration_frames_ && now.taken >= *duration_frames_) return true;
    if (!file_ || !now.file_done) return false;
    const std::uint64_t last = std::clamp(now.sounding_until, file_end_, tail_end_);
    const bool over = now.rendered >= tail_end_ || now.rendered >= add_frames(last, quiet_frames_);
    return over && now.taken >= last;
}

rhombel_core::Status run(PlayArgs args) {
    if (args.list) {
        put_standard_output("MIDI inputs:\n");
        for (const std::string& name : player::midi_ports()) put_standard_output("  " + name + "\n");
        return {};
    }
    if (!args.file && !args.midi_in && !args.osc_in)
        return rhombel_core::fail_text("give a MIDI file to play, or --midi-in PORT (see --list), or --osc-in PORT");

    // The file is read first: a missing or broken one opens no sound device.
    std::optional<rhombel_core::midi::Parsed> parsed;
    if (args.file) {
        auto bytes = read_midi_file(*args.file, rhombel_core::Takes::anything);
        if (!bytes) return rhombel_core::fail("cannot read {}: {}", rhombel_core::one_line(*args.file), bytes.error());
        auto read = parse_midi(*bytes);
        if (!read) return rhombel_core::fail_text(read.error());
        parsed = std::move(*read);
    }

    const std::uint32_t mode = args.silent ? player::SILENT : args.exclusive ? player::EXCLUSIVE : player::SHARED;
    auto rate = player::output_rate(mode, 0);
    if (!rate) return rhombel_core::fail_text(rate.error());
    auto params = args.sound.params();
    if (!params) return rhombel_core::fail_text(params.error());
    const auto building = Clock::now();
    auto engine = args.sound.engine(*params, *rate);
    if (!engine) return rhombel_core::fail_text(engine.error());
    auto started = player::Player::start(std::move(*engine), args.delay, mode, 0);
    if (!started) return rhombel_core::fail_text(started.error());
    player::Player& player = *started;
    player.stats->level_db.store(args.volume);
    // The delay the player plays with: a shorter one asked for is raised to its output's floor.
    const double delay = std::max(args.delay, player::delay_floor(mode, player.pieces));
    say(fmt::format("engine ready in {:.1f}s; output {} at {} Hz; delay {:.2f}s\n",
                    std::chrono::duration<double>(Clock::now() - building).count(), player.output_name, *rate, delay));

    std::optional<player::MidiConnection> midi;
    if (args.midi_in) {
        auto opened = player::connect_midi(player, *args.midi_in);
        if (!opened) return rhombel_core::fail_text(opened.error());
        midi = std::move(*opened);
        say(fmt::format("listening on MIDI input '{}'\n", rhombel_core::one_line(midi->name)));
    }
    std::optional<osc::OscIn> server;
    if (args.osc_in) {
        auto listening = osc::listen(player, *args.osc_in, std::string(product::current().name));
        if (!listening) return rhombel_core::fail("OSC: {}", listening.error());
        server.emplace(std::move(*listening));
        say(fmt::format("listening for OSC on 127.0.0.1:{}\n", server->port));
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t file_end = 0;
    player::FileFeed feed;  // dropped before the player, which it feeds
    if (parsed) {
        // Nothing sets the stop flag: the feeder ends with its file, or when the feed is dropped.
        feed = player::play_file(player, std::move(parsed->events), std::make_shared<std::atomic<bool>>(false), done);
        file_end = feed.end;
    }

    const player::SampleClock& clock = *player.clock;
    player::Stats& stats = *player.stats;
    Ending ending(args.duration, *rate, args.file.has_value(), file_end);
    // The end is tested every tick, the status line shown once a second and at the end.
    constexpr auto TICK = std::chrono::milliseconds(50);
    constexpr int TICKS_A_LINE = 20;
    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_for(TICK);
        const std::uint64_t taken = clock.taken.load();
        const Playing now{taken, stats.rendered.load(std::memory_order_acquire), stats.sounding_until.load(),
                          done->load()};
        const bool over = ending.ends(now);
        if (tick % TICKS_A_LINE == 0 || over) {
            std::string line = fmt::format(
                "\r{:7.1f}s  voices {:3}  engine load {:5.1f}% of real time  underruns {}  late events {}   ",
                static_cast<double>(taken) / clock.rate, stats.voices.load(),
                static_cast<double>(stats.load.load()) / 10.0, stats.underruns.load(), stats.late_notes.load());
            if (server) {
                if (const std::uint64_t refused = server->refused->load(); refused > 0) {
                    line += fmt::format("OSC messages {} (ignored {}, refused {})   ", server->messages->load(),
                                        server->ignored->load(), refused);
                } else {
                    line += fmt::format("OSC messages {} (ignored {})   ", server->messages->load(),
                                        server->ignored->load());
                }
            }
            say(line);
        }
        if (over) break;
    }
    const std::uint64_t taken = clock.taken.load();
    say(fmt::format("\ndone: {:.1f}s played, underruns {}, late events {}\n", static_cast<double>(taken) / clock.rate,
                    stats.underruns.load(), stats.late_notes.load()));
    // A refused real-time request is said once, here; -v adds the render time per block.
    const int render_priority = stats.render_priority.load();
    const int output_priority = stats.output_priority.load();
    if (args.sound.verbose || render_priority < 0 || output_priority < 0)
        say(fmt::format("render thread: {}; output thread: {}\n", player::priority_text(render_priority),
                        player::priority_text(output_priority)));
    if (args.sound.verbose) {
        const player::BlockSummary blocks = stats.blocks.summary();
        const double period_ms = static_cast<double>(stats.block_frames.load()) / clock.rate * 1000.0;
        say(fmt::format("render time per block: {} over {}\n", player::block_text(blocks, period_ms),
                        rhombel_core::numtext::counted(blocks.blocks, "block", "blocks")));
    }
    return {};
}

}  // namespace rhombel::play
