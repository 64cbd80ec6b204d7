#pragma once
// The player's only producer of sound. Once per turn it carries out waiting commands and
// queues waiting events; per block it plays the due events, renders every engine (the
// newest plays, older ones ring out and fade), records takes, applies the output level
// and limiter, and publishes counters. Owned and called by one thread: the render
// thread, or the host's audio thread in host mode.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/base/cmd.hpp"
#include "rhombel/player/keys.hpp"
#include "rhombel/player/recorder.hpp"
#include "rhombel/player/base/stats.hpp"
#include "rhombel/player/base/timed_event.hpp"
#include "rhombel_core/loudness/limiter.hpp"
#include "rhombel_core/stream/disposal.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::player {

// A scheduled event; ordered by time, then by arrival.
struct Queued {
    std::uint64_t time = 0;
    std::uint64_t sequence = 0;
    std::uint8_t channel = 0;
    rhombel_core::midi::EventKind kind;
};

// The linear fade of a ringing engine that ends (silent) at sample time `end`.
struct Fade {
    std::uint64_t end = 0;
    std::uint64_t length = 0;
    // min((end - t) / length, 1), 0 once t passes end; a length of 0 counts as 1.
    [[nodiscard]] float gain_at(std::uint64_t t) const noexcept;
};

// The live output's limiter at `rate` Hz: a ceiling of about -1 dBFS, a 0.2 s release and
// the slow recovery on (its gain in dB smoothed over a quarter of a second, rising by at
// most 5 dB a second), so that a loud passage is held down without pumping. The render
// job's band level uses the same one. Allocates its look-ahead; the caller's thread.
[[nodiscard]] rhombel_core::loudness::Limiter live_limiter(double rate);

// A start over made ready off the render thread: the engine to play alone from now on, an
// untouched limiter, and room for what is put aside, so that taking it allocates nothing.
// After Renderer::start_over it holds what played before, to be freed off that thread.
struct Fresh {
    std::vector<std::unique_ptr<rhombel_core::stream::Engine>> engines;
    std::vector<Fade> fades;
    std::optional<rhombel_core::loudness::Limiter> limiter;
};

class Renderer {
public:
    // Scheduled events the queue holds at most; more are dropped and counted.
    static constexpr std::size_t QUEUE_CAPACITY = 65536;
    // Engines (newest and ringing) the lists hold without growing.
    static constexpr std::size_t ENGINE_ROOM = 64;

    // Builds the renderer around its first engine. `disposal` frees what the render
    // thread retires (engines, spent commands). Allocates; the caller's thread.
    Renderer(std::unique_ptr<rhombel_core::stream::Engine> engine, Receiver<TimedEvent> events, Receiver<Cmd> commands,
             double rate, std::shared_ptr<Stats> stats, std::shared_ptr<Keys> keys, Recorder recorder, bool pieces,
             std::shared_ptr<rhombel_core::stream::Disposal> disposal);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // Carries out every waiting command, then queues every waiting event. Never blocks;
    // allocates only while recording: an engine change arrives ready (Player::replace,
    // LayerMix::prepare), and an engine for piece mode that cannot render pieces aborts.
    void take() noexcept;
    // Queues one event (announcing a note-on to the newest engine at once).
    void schedule(std::uint64_t time, std::uint8_t channel, rhombel_core::midi::EventKind kind) noexcept;
    // Renders the next n frames (1..1024 in pieces mode, else 1024) into the first n
    // samples of mix_left and mix_right.
    void render(std::size_t n) noexcept;
    // Bookkeeping once those n frames are consumed.
    void done(std::size_t n) noexcept;

    // A start over with `engine` (ready for piece mode when the renderer plays pieces) at
    // `rate` Hz. Allocates; any thread but the render thread.
    [[nodiscard]] static Fresh fresh(std::unique_ptr<rhombel_core::stream::Engine> engine, double rate);
    // Plays on as a renderer just made around `f`'s engine would: every engine that
    // sounded (ringing ones too) and the limiter go into `f`, the queued events and held
    // keys and pedals are dropped, and the level stands at its setting with no ramp. The
    // sample time runs on. Render thread; allocates nothing.
    void start_over(Fresh& f) noexcept;
    // The output level at its setting now, so that the next block does not ramp to it.
    void settle_level() noexcept;

    Recorder recorder;
    Receiver<TimedEvent> events;
    Receiver<Cmd> commands;
    std::optional<rhombel_core::loudness::Limiter> limiter;
    StatsWindow window;
    std::vector<std::unique_ptr<rhombel_core::stream::Engine>> engines;  // newest last, never empty
    std::vector<Fade> fades;                                             // one per engine but the newest
    std::vector<Queued> queue;                                           // a heap, smallest on top
    std::array<float, 1024> engine_left{}, engine_right{};
    std::array<float, 1024> mix_left{}, mix_right{};
    std::shared_ptr<Stats> stats;
    std::shared_ptr<Keys> keys;
    std::uint64_t sequence = 0;
    std::uint64_t rendered = 0;  // sample time of the next block's first frame
    std::uint64_t window_frames = 0;
    std::chrono::steady_clock::time_point window_start;
    std::chrono::nanoseconds render_time{0};
    double rate;
    float gain;
    bool pieces;

private:
    void install(std::unique_ptr<rhombel_core::stream::Engine> engine) noexcept;
    void all_off() noexcept;
    void record(const Cmd::Record& r) noexcept;
    void play(const Queued& e, std::uint64_t start) noexcept;
    void take_audio(std::size_t n) noexcept;
    void end_take(std::uint64_t trim) noexcept;
    void send_rec(Rec r) noexcept;
    void retire(std::size_t k) noexcept;

    std::shared_ptr<rhombel_core::stream::Disposal> disposal_;
    rhombel_core::stream::Parts block_parts_;
};

}  // namespace rhombel::player
