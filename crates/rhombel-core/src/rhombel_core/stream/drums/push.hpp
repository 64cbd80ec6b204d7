#pragma once
// A force pulse in progress: the half-sine contact of one strike, spread over the modes
// or the dense bands of a voice.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace rhombel_core::stream::drums {

// Over its whole length a push delivers the hit amplitude times each target's amplitude.
// Owned by its voice's push list; the amplitude list is the hit's, moved in.
struct Push {
    std::vector<double> amps;  // amplitude per target: per mode, or per dense band
    std::uint64_t at = 0;      // samples of the pulse already applied
    std::uint64_t len = 0;     // length of the pulse in samples
    double width = 1;          // width of the half-sine in samples
    double gain = 0;           // hit amplitude over the sum of the pulse's shape

    // The pulse's value at its sample `at`: sin(min((at + 0.5) / width, 1) pi) * gain.
    [[nodiscard]] double value() const noexcept {
        double phase = (static_cast<double>(at) + 0.5) / width;
        if (!(phase <= 1)) phase = 1;
        return std::sin(phase * std::numbers::pi) * gain;
    }

    // True once every sample of the pulse has been applied.
    [[nodiscard]] bool finished() const noexcept { return at >= len; }
};

// Removes the finished pulses from a voice's list, keeping the others in order. Moves no
// allocation: real-time safe.
inline void drop_finished(std::vector<Push>& list) noexcept {
    std::erase_if(list, [](const Push& p) { return p.finished(); });
}

}  // namespace rhombel_core::stream::drums
