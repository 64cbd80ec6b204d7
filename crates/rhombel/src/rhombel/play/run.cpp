#include "rhombel/play/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "rhombel/files/midi_file.hpp"
#include "rhombel/files/standard_output.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/player/feeders.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/player/renderer.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/threads/guard.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/stream/offline.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::play {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t add_frames(std::uint64_t a, std::uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The render's length while it is not known yet.
constexpr std::uint64_t UNMEASURED = UINT64_MAX;

void say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// The length of the render of `events` in frames at `rate`, as `rhombel-cli render` writes
// it, on one core; none when stopped first.
std::optional<std::uint64_t> render_length(rhombel_core::stream::Engine& engine,
                                           std::span<const rhombel_core::midi::Timed> events, double rate,
                                           const std::stop_token& stop) {
    const double last = events.empty() ? 0.0 : std::max(0.0, events.back().time);
    rhombel_core::stream::KeptFrames kept(last, rhombel_core::stream::rate_u32(rate));
    (void)rhombel_core::stream::render_offline_into(
        engine, events, rate, rhombel_core::render::DEFAULT_TAIL_SECONDS, nullptr,
        [&](double) { return !stop.stop_requested(); },
        [&](std::span<const float> left, std::span<const float> right) { kept.add(left, right); }, 1);
    if (stop.stop_requested()) return std::nullopt;
    return kept.kept();
}

}  // namespace

Ending::Ending(std::optional<double> duration, std::optional<FileTimes> file, double rate, std::uint64_t lag,
               bool live) noexcept
    : file_(file),
      tail_end_(
          add_frames(file ? file->end : 0, player::frames_floor(rhombel_core::render::DEFAULT_TAIL_SECONDS, rate))),
      lag_(lag),
      live_(live),
      quiet_frames_(player::frames_floor(QUIET_SECONDS, rate)) {
    if (duration) duration_frames_ = player::frames_floor(*duration, rate);
}

std::uint64_t Ending::carried(const Playing& now, std::uint64_t unmeasured) const noexcept {
    return add_frames(now.render_frames ? add_frames(file_->start, *now.render_frames) : unmeasured, lag_);
}

bool Ending::played_on(const Playing& now) const noexcept {
    if (!live_) return false;
    const std::uint64_t file_over = now.render_frames ? add_frames(file_->start, *now.render_frames) : tail_end_;
    if (now.sounding_until <= file_over) return false;
    return now.rendered < add_frames(now.sounding_until, quiet_frames_) ||
           now.taken < add_frames(now.sounding_until, lag_);
}

bool Ending::ends(const Playing& now) const noexcept {
    if (duration_frames_ && now.taken >= *duration_frames_) return true;
    // Unmeasured, the render is at most as long as its tail allows.
    return file_ && now.file_done && now.taken >= carried(now, tail_end_) && !played_on(now);
}

std::optional<std::uint64_t> Ending::soonest(const Playing& now) const noexcept {
    // Unmeasured, the render is at least as long as its events.
    if (!file_) return duration_frames_;
    const std::uint64_t at = carried(now, file_->end);
    if (now.taken >= at && played_on(now)) return duration_frames_;
    return std::min(duration_frames_.value_or(UINT64_MAX), at);
}

rhombel_core::Status run(PlayArgs args) {
    if (args.list) {
        put_standard_output("MIDI inputs:\n");
        for (const std::string& name : player::midi_ports())
            put_standard_output("  " + rhombel_core::one_line(name) + "\n");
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
    // The delay asked for; the player may play with a longer one of its own (its output's
    // floor).
    say(fmt::format("engine ready in {:.1f}s; output {} at {} Hz; delay {:.2f}s\n",
                    std::chrono::duration<double>(Clock::now() - building).count(),
                    rhombel_core::one_line(player.output_name), *rate, args.delay));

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
    // The length of the file's render, measured beside the play with an engine of its own
    // (as fast as one core renders; far ahead of the play): where the run ends.
    std::atomic<std::uint64_t> measured{UNMEASURED};
    std::jthread measuring;  // stopped and joined before anything it uses goes
    if (parsed && parsed->events.empty()) {
        measured.store(0);  // no events, no sound
    } else if (parsed) {
        measuring = std::jthread([&measured, sound = args.sound, params = *params, rate = *rate,
                                  events = parsed->events](const std::stop_token& stop) {
            guarded("render length", [&] {
                auto built = sound.engine(params, rate);
                if (!built) return;
                if (const auto frames = render_length(**built, events, rate, stop)) measured.store(*frames);
            });
        });
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::optional<FileTimes> file;
    player::FileFeed feed;  // dropped before the player, which it feeds
    if (parsed) {
        // Nothing sets the stop flag: the feeder ends with its file, or when the feed is dropped.
        feed = player::play_file(player, std::move(parsed->events), std::make_shared<std::atomic<bool>>(false), done);
        file = FileTimes{feed.start, feed.end};
    }

    const player::SampleClock& clock = *player.clock;
    player::Stats& stats = *player.stats;
    // The output carries the mix later by the limiter's look-ahead.
    const Ending ending(args.duration, file, *rate, player::live_limiter(*rate).lookahead(),
                        args.midi_in.has_value() || args.osc_in.has_value());
    // The end is tested at least every TICK, and from the soonest it may come every SOON;
    // the status line is shown once a second and at the end.
    constexpr auto TICK = std::chrono::milliseconds(50);
    constexpr auto SOON = std::chrono::milliseconds(2);
    constexpr auto LINE = std::chrono::seconds(1);
    auto next_line = Clock::now() + LINE;
    for (;;) {
        Playing now;
        now.taken = clock.taken.load();
        now.file_done = done->load();
        now.rendered = stats.rendered.load(std::memory_order_acquire);
        now.sounding_until = stats.sounding_until.load();
        if (const std::uint64_t frames = measured.load(); frames != UNMEASURED) now.render_frames = frames;
        const bool over = ending.ends(now);
        if (over || Clock::now() >= next_line) {
            next_line += LINE;
            std::string line = fmt::format(
                "\r{:7.1f}s  voices {:3}  engine load {:5.1f}% of real time  underruns {}  late events {}   ",
                static_cast<double>(now.taken) / clock.rate, stats.voices.load(),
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
        Clock::duration wait = TICK;
        if (const auto at = ending.soonest(now)) {
            const auto left =
                std::chrono::duration<double>(static_cast<double>(*at - std::min(*at, now.taken)) / clock.rate);
            wait = std::clamp(std::chrono::duration_cast<Clock::duration>(left), Clock::duration(SOON),
                              Clock::duration(TICK));
        }
        std::this_thread::sleep_for(wait);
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
