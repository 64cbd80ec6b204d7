#pragma once
// The one function every output side calls to fill a device buffer from the audio
// ring: it ramps the mute gain, zero-fills what the ring lacks (an underrun), copies
// what it played to the tap, advances the sample clock and wakes the render thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "rhombel/player/base/audio_ring.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/stats.hpp"
#include "rhombel/player/base/wake.hpp"

namespace rhombel::player {

class Pull {
public:
    // A pull over the ring's consuming end; `tap` (optional) receives what is played.
    Pull(std::shared_ptr<Stats> stats, std::shared_ptr<AudioRing> ring, std::shared_ptr<SampleClock> clock,
         std::shared_ptr<Wake> wake, std::shared_ptr<AudioRing> tap);

    // Fills all of `out` (frames × channels interleaved, channels ≥ 1). One thread at a
    // time; no allocation; takes the underrun lock only when it counts an underrun. With
    // `patience`, a ring that lacks frames is given up to that long to be filled first.
    void operator()(std::span<float> out, std::size_t channels) noexcept;

    std::shared_ptr<Stats> stats;
    std::shared_ptr<AudioRing> ring;
    std::shared_ptr<SampleClock> clock;
    std::shared_ptr<Wake> wake;
    std::shared_ptr<AudioRing> tap;
    float gain = 1.0f;
    float step;  // per frame: a full swing takes 5 ms
    // How long a pull may wait for the render thread: zero where the device's own deadline
    // comes next, longer where a sound server holds blocks of the stream ahead of it.
    std::chrono::microseconds patience{0};

private:
    void wait_for_render(std::size_t frames) const noexcept;
};

}  // namespace rhombel::player
