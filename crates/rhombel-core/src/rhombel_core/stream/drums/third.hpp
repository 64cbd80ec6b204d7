#pragma once
// Two identical resonances in series with one gain: the steeper band filter of the
// voice's noises (third-octave bands, the scrape, a steep click).
#include "rhombel_core/dsp/band.hpp"

namespace rhombel_core::stream::drums {

// Output = gain * second(first(x)). A plain value owned by one voice.
struct Third {
    dsp::Band first;
    dsp::Band second;
    double gain = 0;

    // Both sections Band::shaped(hz, q * sqrt(sqrt 2 - 1), fs), so the pair keeps the
    // -3 dB width of one section of quality q; `gain` gives the pair unit heard power
    // while the coefficients stay unscaled. Allocates only the first time a rate is
    // used (the shared grid); not for the render path.
    [[nodiscard]] static Third wide(double hz, double q, double fs);

    // One sample through both sections, times `gain`. Real-time safe.
    double step(double x) noexcept { return second.step(first.step(x)) * gain; }

    // Clears both sections' state.
    void clear() noexcept {
        first.clear();
        second.clear();
    }
};

}  // namespace rhombel_core::stream::drums
