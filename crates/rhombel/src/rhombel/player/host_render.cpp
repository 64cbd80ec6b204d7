/*
 * Renders one host callback at a time: the renderer takes its waiting input, fills its mix buffers
 * chunk by chunk, and each chunk is copied to the host's buffers under the mute gain. The clock
 * moves once, after the last chunk, so it holds still while a callback is being rendered. The gain
 * carries over between callbacks.
 */
#include "rhombel/player/host_render.hpp"

#include <algorithm>
#include <utility>

#include "rhombel/sys/linux/thread_priority.hpp"

namespace rhombel::player {

HostRender::HostRender(std::unique_ptr<Renderer> r, std::shared_ptr<SampleClock> c, std::shared_ptr<VelocityTable> v,
                       std::uint64_t delay_frames)
    : renderer(std::move(r)), clock(std::move(c)), velocities(std::move(v)), delay(delay_frames) {}

void HostRender::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    Renderer& r = *renderer;
    r.take();
    r.stats->callbacks.fetch_add(1, std::memory_order_relaxed);
    // A host may move its processing from one thread to another: looked at again each second.
    if (frames_to_look == 0) {
        r.stats->host_scheduling.store(sys::linux::own_scheduling(), std::memory_order_relaxed);
        frames_to_look = static_cast<std::uint64_t>(clock->rate);
    }
    // The min stops the unsigned countdown at 0 instead of letting it wrap.
    frames_to_look -= std::min<std::uint64_t>(frames_to_look, n);
    const float target = r.stats->mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    // A full ramp takes 5 ms: at 48000 that is 240 frames, so steps of 1/240.
    const float step = static_cast<float>(1.0 / (0.005 * clock->rate));
    for (std::size_t at = 0; at < n;) {
        // A callback of 2500 frames becomes chunks of 1024, 1024 and 452.
        const std::size_t chunk = std::min<std::size_t>(n - at, 1024);
        r.render(chunk);
        for (std::size_t k = 0; k < chunk; ++k) {
            if (gain != target) gain = gain >= target ? std::max(gain - step, target) : std::min(gain + step, target);
            left[at + k] = r.mix_left[k] * gain;
            right[at + k] = r.mix_right[k] * gain;
        }
        r.done(chunk);
        at += chunk;
    }
    clock->advance(n);
    // The frames the output took: the host took them all.
    r.stats->pulled.fetch_add(n, std::memory_order_relaxed);
}

void HostRender::start_over(Fresh& f) noexcept {
    renderer->start_over(f);
    // Set straight to its target, so no ramp runs after a start-over.
    gain = renderer->stats->mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
}

}  // namespace rhombel::player
