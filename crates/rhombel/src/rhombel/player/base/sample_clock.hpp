#pragma once
// The sample clock: frames of sound handed to the output so far, and the wall-clock
// instant of the last hand-over, from which every live input reads "now" to stamp its
// events.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace rhombel::player {

class SampleClock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // A clock at zero, started now, for `rate` Hz; `host` when a plug-in host drives it.
    SampleClock(double rate, bool host) noexcept;

    // The present sample time. Host mode: `taken`. Otherwise the frames at the last pull
    // plus the wall-clock time since then in frames, so it runs on between pulls and
    // snaps back at each pull. Any thread; lock-free, never blocks.
    [[nodiscard]] std::uint64_t now() const noexcept;
    // The same at a given instant (for tests and for callers that hold one).
    [[nodiscard]] std::uint64_t now_at(Instant at) const noexcept;

    // After a pull of n frames from the ring: adds n to `taken` and publishes the new
    // total together with the nanoseconds since `start`. One output thread at a time.
    void advance(std::uint64_t n) noexcept;
    void advance_at(std::uint64_t n, Instant at) noexcept;

    // The last pull as one consistent pair (never torn: written under a sequence count).
    struct Pull {
        std::uint64_t ns = 0;      // nanoseconds from `start` to the last pull
        std::uint64_t frames = 0;  // `taken` right after it
    };
    [[nodiscard]] Pull last_pull() const noexcept;

    const Instant start;
    const double rate;
    const bool host;
    // Frames taken from the audio ring so far (host mode: rendered for the host).
    std::atomic<std::uint64_t> taken{0};

private:
    // Sequence lock over the pull pair: odd while the one writer is storing.
    std::atomic<std::uint64_t> seq_{0};
    std::atomic<std::uint64_t> pull_ns_{0};
    std::atomic<std::uint64_t> pull_frames_{0};
};

}  // namespace rhombel::player
