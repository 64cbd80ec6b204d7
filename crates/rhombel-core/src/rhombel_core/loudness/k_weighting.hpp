#pragma once
// The K-weighting of ITU-R BS.1770 (a high shelf followed by a high-pass), designed for
// any sample rate by the bilinear transform of its analogue prototypes. The loudness
// measurement and the kit pieces' span calibration both weight through this one filter.
#include <array>

#include "rhombel_core/eq/section.hpp"

namespace rhombel_core::loudness {

// One channel's K-weighting filter with its state, starting at zero. A small value;
// filtering allocates nothing.
class KWeighting {
public:
    // The filter for `rate_hz`, state at zero. Any thread.
    explicit KWeighting(double rate_hz) noexcept;

    // The stage-1 high shelf (about +4 dB above 1.7 kHz) for `rate_hz`.
    [[nodiscard]] static eq::Section shelf(double rate_hz) noexcept;
    // The stage-2 high-pass (corner about 38 Hz) for `rate_hz`; its numerator is
    // 1, -2, 1 as the standard gives it (not divided by a0).
    [[nodiscard]] static eq::Section high_pass(double rate_hz) noexcept;

    // One sample through both stages (transposed direct form II), state carried on.
    [[nodiscard]] double process(double x) noexcept {
        const double y = shelf_.process(x, state_[0], state_[1]);
        return high_pass_.process(y, state_[2], state_[3]);
    }

private:
    eq::Section shelf_;
    eq::Section high_pass_;
    std::array<double, 4> state_{};  // shelf s1, s2, high-pass s1, s2
};

}  // namespace rhombel_core::loudness
