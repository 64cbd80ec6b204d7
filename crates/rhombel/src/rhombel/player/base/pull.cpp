/*
 * Moves stereo pairs from the audio ring into an interleaved device buffer and pads with silence
 * where the ring runs short. The count of whole frames found, n, drives the underrun position and
 * the clock, while `pulled` grows by the frames asked for. The clock moves and the render thread
 * is signalled last, once the ring has been drained.
 */
#include "rhombel/player/base/pull.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace rhombel::player {

// The rate is read through the member `clock`, as `c` is already moved from; this relies on
// `clock` being declared before `step`. At 48000 Hz a full swing is 240 frames, so `step` is
// 1/240.
Pull::Pull(std::shared_ptr<Stats> s, std::shared_ptr<AudioRing> r, std::shared_ptr<SampleClock> c,
           std::shared_ptr<Wake> w, std::shared_ptr<AudioRing> t)
    : stats(std::move(s)),
      ring(std::move(r)),
      clock(std::move(c)),
      wake(std::move(w)),
      tap(std::move(t)),
      step(static_cast<float>(1.0 / (0.005 * clock->rate))) {}

void Pull::operator()(std::span<float> out, std::size_t channels) noexcept {
    if (channels == 0) return;
    const std::size_t frames = out.size() / channels;
    const std::uint64_t before = stats->callbacks.fetch_add(1, std::memory_order_relaxed);
    if (before >= 2) {
        std::uint64_t cur = stats->largest_pull.load(std::memory_order_relaxed);
        while (cur < frames && !stats->largest_pull.compare_exchange_weak(cur, frames, std::memory_order_relaxed)) {
        }
    }
    const float target = stats->mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f;

    if (patience.count() > 0 && ring->read_available() / 2 < frames) wait_for_render(frames);
    // Read again because the wait may have ended with the ring still short; the ring counts
    // samples, two to a frame.
    const std::size_t n = std::min(frames, ring->read_available() / 2);
    constexpr std::size_t CHUNK = 256;  // frames per copy out of the ring
    float pairs[2 * CHUNK];
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(CHUNK, n - done);
        const std::size_t got = ring->pop(pairs, 2 * m);
        for (std::size_t j = 0; j < got / 2; ++j) {
            // Clamping lands the gain exactly on the target, which is what lets the != test end
            // the ramp.
            if (gain != target) gain = gain >= target ? std::max(gain - step, target) : std::min(gain + step, target);
            float* frame = out.data() + (done + j) * channels;
            frame[0] = pairs[2 * j] * gain;
            if (channels >= 2) frame[1] = pairs[2 * j + 1] * gain;
            for (std::size_t c = 2; c < channels; ++c) frame[c] = 0.0f;
        }
        done += m;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n * channels), out.begin() + frames * channels, 0.0f);

    const std::uint64_t p = stats->pulled.fetch_add(frames, std::memory_order_relaxed);
    if (n < frames && stats->counting.load(std::memory_order_relaxed)) {
        stats->underruns.fetch_add(1, std::memory_order_relaxed);
        // With 1000 frames pulled before, 512 asked for and 300 found, the position noted is 1300,
        // the first missing frame.
        stats->note_underrun(p + n);
    }

    if (tap) {
        // Rounded down to even, so a nearly full tap drops whole pairs and left and right never
        // swap. A mono output is written to both sides.
        const std::size_t room = tap->write_available() & ~std::size_t{1};
        const std::size_t count = std::min(2 * frames, room);
        for (std::size_t k = 0; k < count; ++k)
            tap->push(out[(k / 2) * channels + std::min<std::size_t>(k % 2, channels - 1)]);
    }

    clock->advance(n);
    wake->signal();
}

// Waits, in short sleeps, until the ring holds `frames` or the patience is spent. The
// render thread is woken first: the last pull may have left it waiting.
void Pull::wait_for_render(std::size_t frames) const noexcept {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + patience;
    while (ring->read_available() / 2 < frames && std::chrono::steady_clock::now() < until) {
        wake->signal();
        std::this_thread::sleep_for(100us);
    }
}

}  // namespace rhombel::player
