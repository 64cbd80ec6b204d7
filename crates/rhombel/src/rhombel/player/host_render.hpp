#pragma once
// Host mode: a plug-in host's audio callback drives the renderer directly, with no
// render thread and no audio ring.
#include <cstdint>
#include <memory>
#include <span>

#include "rhombel/player/renderer.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/velocity_table.hpp"

namespace rhombel::player {

class HostRender {
public:
    HostRender(std::unique_ptr<Renderer> renderer, std::shared_ptr<SampleClock> clock,
               std::shared_ptr<VelocityTable> velocities, std::uint64_t delay);

    // Fills the host's left and right buffers (n frames each; the shorter decides):
    // takes commands and events, renders in chunks of at most 1024 frames with the mute
    // ramp, and advances the clock by n. The host's audio thread; no allocation in
    // steady state. On its first call and about once a second after, it notes how the
    // calling thread is scheduled (Stats::host_scheduling).
    void render(std::span<float> left, std::span<float> right) noexcept;
    // The renderer starts over with `f` (Renderer::start_over) and the mute ramp stands
    // where its switch says. The host's audio thread; allocates nothing.
    void start_over(Fresh& f) noexcept;

    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<SampleClock> clock;
    std::shared_ptr<VelocityTable> velocities;
    std::uint64_t delay;  // the requested delay in frames, for the plug-in's scheduling
    float gain = 1.0f;
    std::uint64_t frames_to_look = 0;  // before the calling thread's scheduling is noted again
};

}  // namespace rhombel::player
