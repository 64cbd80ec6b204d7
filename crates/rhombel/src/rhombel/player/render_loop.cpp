/*
 * Raises its thread's priority, then repeats one turn until stopped: the renderer takes its
 * messages, and either one block is rendered, interleaved and pushed, or the thread waits briefly.
 */
#include "rhombel/player/render_loop.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "rhombel/player/output_mode.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"

namespace rhombel::player {

void render_loop(Renderer& renderer, AudioRing& ring, const SampleClock& clock, const std::atomic<bool>& stop,
                 Wake& wake, std::uint64_t ahead) noexcept {
    const int priority = sys::linux::raise_pro_audio();
    renderer.stats->render_priority.store(priority, std::memory_order_relaxed);
    const std::uint64_t block = block_frames(renderer.pieces);
    const std::uint64_t margin = renderer.pieces ? 128 : 512;
    const std::uint64_t lead = ahead > margin ? ahead - margin : 0;
    const std::size_t need = 2 * block;
    // Holds the larger block, 1024 stereo frames; a bigger block_frames needs a bigger array.
    std::array<float, 2048> interleaved{};
    while (!stop.load(std::memory_order_acquire)) {
        renderer.take();
        const std::uint64_t taken = clock.taken.load(std::memory_order_acquire);
        // With a target of 2160 and blocks of 1024, `lead` is 1648, so the second block waits
        // until 400 frames are taken. The maximum lets the first block through even when `lead` is
        // shorter than a block.
        const std::uint64_t limit = std::max(taken + lead, block);
        if (renderer.rendered + block <= limit && ring.write_available() >= need) {
            const auto n = static_cast<std::size_t>(block);
            renderer.render(n);
            for (std::size_t k = 0; k < n; ++k) {
                interleaved[2 * k] = renderer.mix_left[k];
                interleaved[2 * k + 1] = renderer.mix_right[k];
            }
            ring.push(interleaved.data(), 2 * n);
            renderer.done(n);
        } else {
            // Reached only when no block is due or the ring is full, so pulls made before the
            // first fill are not counted.
            if (renderer.stats->callbacks.load(std::memory_order_relaxed) >= 5)
                renderer.stats->counting.store(true, std::memory_order_relaxed);
            wake.wait_for(std::chrono::milliseconds(2));
        }
    }
}

}  // namespace rhombel::player
