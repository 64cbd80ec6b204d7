/*
 * Builds a running player and takes it down again. Start settles the rate, the block mode and the
 * delay, makes the shared records and the bounded channels, then branches by mode. In host mode
 * the renderer goes to the host's side and no thread is started; in the others an output pulls
 * from an audio ring that a render thread fills. The output starts first, because in shared and
 * silent mode its measured pulls set the target the render thread is given.
 */
#include "rhombel/player/player.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "rhombel/player/base/audio_ring.hpp"
#include "rhombel/player/in_blocks.hpp"
#include "rhombel/player/base/pull.hpp"
#include "rhombel/player/render_loop.hpp"
#include "rhombel/player/renderer.hpp"
#include "rhombel/player/silent_out.hpp"
#include "rhombel/player/tap.hpp"
#include "rhombel/player/base/wake.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel_core/stream/disposal.hpp"
#include "rhombel_core/stream/sound_thread_start.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::player {

using rhombel_core::fail;
using rhombel_core::Result;
using rhombel_core::stream::Engine;

namespace {

// Channel sizes: events from every live input between two render turns, commands from
// the application, take messages between two polls of the collector.
constexpr std::size_t EVENT_CAPACITY = 32768;
constexpr std::size_t COMMAND_CAPACITY = 1024;
constexpr std::size_t REC_CAPACITY = 16384;

// Extra samples in the audio ring beyond twice the delay: 12288 stereo frames.
constexpr std::uint64_t RING_SPARE = 24576;

// Shared or exclusive mode where no outputs were installed.
constexpr const char* NO_OUTPUT = "this program has no sound output of its own";

// Waits up to 0.4 s for the output's first six pulls, then sets the render-ahead target
// from the largest of them.
std::uint64_t measure_ahead(const Stats& stats, double rate, bool pieces, std::uint64_t delay_frames,
                            std::optional<std::pair<std::uint64_t, std::uint64_t>>& raised) {
    // The render thread does not exist yet while this waits, so the pulls measured here come
    // before any sound is in the ring. Only their size matters. If the largest still reads 0 after
    // the wait, the target is simply the delay.
    const auto t0 = std::chrono::steady_clock::now();
    while (stats.callbacks.load() < 6 && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(400))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::uint64_t device = stats.largest_pull.load();
    const std::uint64_t ahead = render_ahead(device, rate, pieces, delay_frames);
    raised.reset();
    if (ahead > delay_frames) raised.emplace(device, delay_frames);
    return ahead;
}

}  // namespace

void raise_sound_thread() noexcept { sys::linux::raise_highest(); }

Result<double> output_rate(std::uint32_t mode, std::uint32_t host_rate) {
    if (mode == HOST) return static_cast<double>(host_rate);
    if (mode == SHARED || mode == EXCLUSIVE) {
        const auto& rate = mode == SHARED ? outputs().shared_rate : outputs().exclusive_rate;
        // Calling an empty std::function would throw, so a missing output is turned into an error
        // text first.
        if (!rate) return fail(NO_OUTPUT);
        return rate();
    }
    return 48000.0;
}

Player::Player(Player&&) noexcept = default;

Player::~Player() {
    if (!stop) return;  // moved from
    // This flag ends the render thread, the silent output and the tap writer. A shared or
    // exclusive output has a flag of its own, held in `device`, so it is told to stop only after
    // the render thread has been joined.
    stop->store(true, std::memory_order_release);
    if (render_thread && render_thread->joinable()) render_thread->join();
    device.stop_and_join();
    if (silent_.joinable()) silent_.join();
    host_render.reset();
    if (tap_writer_.joinable()) tap_writer_.join();
}

void Player::panic() const { (void)commands.send(Cmd::AllOff{}); }

void Player::replace(std::unique_ptr<Engine> engine) const {
    // A null engine is ignored and the current one plays on.
    if (!engine) return;
    // A host player has `pieces` set whatever delay was asked for, so an engine that cannot render
    // pieces is also wrapped there.
    if (pieces && !engine->pieces()) engine = std::make_unique<InBlocks>(std::move(engine));
    (void)commands.send(Cmd::Engine{std::move(engine)});
}

void Player::layers(std::move_only_function<void(rhombel_core::stream::layers::LayerMix&)> function) const {
    (void)commands.send(Cmd::Layers{std::move(function)});
}

Result<Player> Player::start(std::unique_ptr<Engine> engine, double delay, std::uint32_t mode,
                             std::uint32_t host_rate) {
    // A hook that is already installed is kept.
    if (rhombel_core::stream::SOUND_THREAD_START.get() == nullptr)
        (void)rhombel_core::stream::SOUND_THREAD_START.set(raise_sound_thread);

    const auto rate = output_rate(mode, host_rate);
    if (!rate) return std::unexpected(rate.error());

    bool pieces = false;
    double floor = delay_floor(mode, false);
    // At 48000 Hz a shared request of 0.03 s gives 1440 frames when the engine can render in
    // pieces. When it cannot, the floor of 0.045 s applies and gives 2160.
    if (delay < PIECES_BELOW && engine->pieces()) {
        pieces = true;
        floor = delay_floor(mode, true);
    }
    const std::uint64_t delay_frames = frames_floor(std::max(delay, floor), *rate);

    // Each early return below destroys this player, whose destructor sets `stop` and joins a tap
    // writer that was already started.
    Player p;
    p.clock = std::make_shared<SampleClock>(*rate, mode == HOST);
    p.stats = std::make_shared<Stats>();
    p.stop = std::make_shared<std::atomic<bool>>(false);
    p.keys = std::make_shared<Keys>();
    p.velocities = std::make_shared<VelocityTable>();
    p.live_take = std::make_shared<keytake::KeyTake>();
    auto disposal = std::make_shared<rhombel_core::stream::Disposal>();
    // Points at the counter inside Stats but shares ownership of the whole record, so the counter
    // lives as long as a holder of this pointer. The three channels share the one count.
    const std::shared_ptr<std::atomic<std::uint64_t>> dropped(p.stats, &p.stats->dropped);

    auto [command_tx, command_rx] = channel<Cmd>(COMMAND_CAPACITY, dropped);
    auto [event_tx, event_rx] = channel<TimedEvent>(EVENT_CAPACITY, dropped);
    auto [rec_tx, rec_rx] = channel<Rec>(REC_CAPACITY, dropped);
    p.commands = std::move(command_tx);
    p.events = std::move(event_tx);
    p.recorded = std::move(rec_rx);

    if (mode == HOST) {
        // Whether the engine is wrapped depends on the engine alone, since the local `pieces` is
        // true only if engine->pieces() is.
        if (!pieces && !engine->pieces()) engine = std::make_unique<InBlocks>(std::move(engine));
        // The request is used without the floor computed above: 0.001 s at 48000 Hz stays 48
        // frames, and a negative delay becomes 0.
        p.ahead = frames_nearest(std::max(delay, 0.0), *rate);
        p.pieces = true;
        p.output_name = "the host";
        auto renderer =
            std::make_unique<Renderer>(std::move(engine), std::move(event_rx), std::move(command_rx), *rate, p.stats,
                                       p.keys, Recorder(std::move(rec_tx), *rate), true, std::move(disposal));
        p.host_render = std::make_unique<HostRender>(std::move(renderer), p.clock, p.velocities, p.ahead);
        return p;
    }

    std::shared_ptr<AudioRing> tap;
    if (mode == SHARED || mode == EXCLUSIVE) {
        // An empty value counts as unset, and the tap then stays null.
        if (const char* path = std::getenv("RHOMBEL_TAP_WAV"); path != nullptr && *path != '\0') {
            Tap t = tap_start(path, *rate, p.stop);
            tap = std::move(t.ring);
            p.tap_writer_ = std::move(t.writer);
        }
    }

    // Twice the delay plus spare: more than the largest render-ahead target.
    const std::uint64_t ring_size = 2 * std::min<std::uint64_t>(delay_frames, std::uint64_t{1} << 40) + RING_SPARE;
    // The size is in samples, two per frame. A delay of 2160 frames gives 28896, while the highest
    // target, 2160 + 8192 frames, takes 20704. Limiting the delay to 2^40 keeps the doubling from
    // overflowing.
    auto ring = std::make_shared<AudioRing>(static_cast<std::size_t>(ring_size));
    auto wake = std::make_shared<Wake>();
    Pull pull(p.stats, ring, p.clock, wake, std::move(tap));
    p.pieces = pieces;
    p.ahead = delay_frames;

    if (mode == SHARED) {
        auto out_stop = std::make_shared<std::atomic<bool>>(false);
        std::promise<Result<std::string>> report;
        auto reported = report.get_future();
        if (!outputs().start_shared) return fail(NO_OUTPUT);
        std::thread keeper = outputs().start_shared(std::move(report), out_stop, std::move(pull), *rate);
        // This text stands if the output thread drops its promise unanswered: get() then throws
        // future_error, which is swallowed below.
        Result<std::string> name = fail("the sound output could not be opened");
        try {
            name = reported.get();
        } catch (const std::future_error&) {
        }
        if (!name) {
            // The thread ends by itself after reporting an error, so it can be joined without
            // setting `out_stop`.
            keeper.join();
            return std::unexpected(name.error());
        }
        p.device = OwnedThread(std::move(out_stop), std::move(keeper));
        p.output_name = std::move(*name);
        p.ahead = measure_ahead(*p.stats, *rate, pieces, delay_frames, p.raised);
    } else if (mode == EXCLUSIVE) {
        auto out_stop = std::make_shared<std::atomic<bool>>(false);
        std::promise<Result<std::string>> report;
        auto reported = report.get_future();
        auto late = [stats = p.stats] {
            // Late periods count as underruns only once the render loop has turned counting on,
            // which keeps those of the start out of the figure.
            if (stats->counting.load(std::memory_order_relaxed))
                stats->underruns.fetch_add(1, std::memory_order_relaxed);
        };
        // Clamped first, because casting a double outside the range of the integer type is
        // undefined. A fraction of a hertz is cut off.
        const auto device_rate = static_cast<std::uint32_t>(std::clamp(*rate, 0.0, 4294967295.0));
        if (!outputs().start_exclusive) return fail(NO_OUTPUT);
        std::thread thread =
            outputs().start_exclusive(std::move(report), out_stop, std::move(pull), std::move(late), device_rate);
        Result<std::string> name = fail("the sound output could not be opened");
        try {
            name = reported.get();
        } catch (const std::future_error&) {
        }
        if (!name) {
            thread.join();  // it ends once it has reported
            return std::unexpected(name.error());
        }
        p.output_name = std::move(*name);
        p.device = OwnedThread(std::move(out_stop), std::move(thread));
        // The device never waits for callbacks: the render-ahead target is the delay.
    } else {
        // Paced under the player's own `stop`, so this output has no separate flag and leaves
        // `device` unused.
        p.silent_ = silent_out(p.stop, std::move(pull), *rate);
        p.output_name = "silent output";
        p.ahead = measure_ahead(*p.stats, *rate, pieces, delay_frames, p.raised);
    }

    auto renderer =
        std::make_unique<Renderer>(std::move(engine), std::move(event_rx), std::move(command_rx), *rate, p.stats,
                                   p.keys, Recorder(std::move(rec_tx), *rate), pieces, std::move(disposal));
    // The closure owns the renderer and resets it on the render thread, so it is not destroyed by
    // whichever thread joins. The ring, clock, flag and wake are captured as shared pointers and
    // the target as a copy, so the handle can be moved while the loop runs.
    p.render_thread.emplace(
        [renderer = std::move(renderer), ring, clock = p.clock, stop = p.stop, wake, ahead = p.ahead]() mutable {
            guarded("rhombel render", [&] { render_loop(*renderer, *ring, *clock, *stop, *wake, ahead); });
            renderer.reset();
        });
    return p;
}

}  // namespace rhombel::player
