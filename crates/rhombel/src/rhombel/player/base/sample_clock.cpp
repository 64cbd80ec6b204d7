/*
 * Keeps a frame count that a single writer publishes with the time of each pull, and extrapolates
 * from that pair for readers. advance_at() writes the pair under a sequence count, last_pull()
 * retries until it gets an undisturbed copy, and now_at() adds the frames elapsed since. In host
 * mode readers use `taken` alone.
 */
#include "rhombel/player/base/sample_clock.hpp"

#include <cmath>
#include <limits>

namespace rhombel::player {

namespace {
std::uint64_t ns_since(SampleClock::Instant start, SampleClock::Instant at) noexcept {
    const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(at - start).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}
}  // namespace

SampleClock::SampleClock(double rate_hz, bool is_host) noexcept
    : start(std::chrono::steady_clock::now()), rate(rate_hz), host(is_host) {}

SampleClock::Pull SampleClock::last_pull() const noexcept {
    for (;;) {
        const std::uint64_t s0 = seq_.load(std::memory_order_acquire);
        // Acquire loads, so the second look at the count cannot come before them (no
        // stand-alone fence: ThreadSanitizer does not model those).
        const Pull p{pull_ns_.load(std::memory_order_acquire), pull_frames_.load(std::memory_order_acquire)};
        // An odd count means a write is under way, and a changed one means a write came between
        // the loads; either way the pair may be mixed, so it is read again.
        if ((s0 & 1) == 0 && seq_.load(std::memory_order_relaxed) == s0) return p;
    }
}

std::uint64_t SampleClock::now() const noexcept { return now_at(std::chrono::steady_clock::now()); }

std::uint64_t SampleClock::now_at(Instant at) const noexcept {
    if (host) return taken.load(std::memory_order_acquire);
    const Pull p = last_pull();
    const std::uint64_t e = ns_since(start, at);
    // An instant before the last pull counts as no time passed, where unsigned subtraction would
    // wrap to a huge value.
    const std::uint64_t d = e > p.ns ? e - p.ns : 0;
    // At 48000 Hz, 1.01 ms after a pull gives 48.48, so 48 whole frames.
    const double ahead = std::floor(static_cast<double>(d) * 1e-9 * rate);
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    if (!(ahead > 0.0)) return p.frames;
    // The bound is 2^64, the first double that no longer fits; casting it would be undefined.
    if (ahead >= 18446744073709551616.0) return top;
    const auto f = static_cast<std::uint64_t>(ahead);
    return f > top - p.frames ? top : p.frames + f;
}

void SampleClock::advance(std::uint64_t n) noexcept { advance_at(n, std::chrono::steady_clock::now()); }

void SampleClock::advance_at(std::uint64_t n, Instant at) noexcept {
    const std::uint64_t total = taken.fetch_add(n, std::memory_order_acq_rel) + n;
    const std::uint64_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees either new value also sees the odd count.
    pull_frames_.store(total, std::memory_order_release);
    pull_ns_.store(ns_since(start, at), std::memory_order_release);
    seq_.store(s + 2, std::memory_order_release);
}

}  // namespace rhombel::player
