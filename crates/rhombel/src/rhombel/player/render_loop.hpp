#pragma once
// The render thread's body: keeps the audio ring filled to the render-ahead target.
#include <atomic>
#include <cstdint>
#include <memory>

#include "rhombel/player/base/audio_ring.hpp"
#include "rhombel/player/renderer.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/wake.hpp"

namespace rhombel::player {

// Runs until `stop` is set: takes commands and events, renders a block whenever the
// output is less than `ahead` frames behind and the ring has room for two blocks, else
// waits on `wake` for at most 2 ms. First asks for real-time scheduling (FIFO at the
// render priority) and notes the outcome in the statistics and its first window; a
// refusal leaves the thread at its priority and the loop runs all the same.
void render_loop(Renderer& renderer, AudioRing& ring, const SampleClock& clock, const std::atomic<bool>& stop,
                 Wake& wake, std::uint64_t ahead) noexcept;

}  // namespace rhombel::player
