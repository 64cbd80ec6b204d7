#pragma once
// The drum machine's filter sections: the kit's direct-form-I section (dsp::Band),
// designed by the cookbook.
#include "rhombel_core/dsp/band.hpp"
#include "rhombel_core/stream/machine/voice_template.hpp"

namespace rhombel_core::stream::machine {

// A section with its own memory, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 with the
// coefficients divided by a0: the same type and arithmetic as the voices' noise bands.
using Biquad = dsp::Band;

// The cookbook section of one chain stage at `rate_hz`: the corner is capped at
// 0.45 x rate and alpha = sin(w0) / (2 Q); the band-pass has 0 dB peak gain. Memory
// cleared. Pure.
[[nodiscard]] Biquad design(const Stage& stage, double rate_hz) noexcept;

// The cookbook low-pass at min(corner, 0.45 x rate) with alpha = sin(w0) / 1.414, used
// for the voices' tone, their oversampling and their click. Memory cleared. Pure.
[[nodiscard]] Biquad low_pass(double corner_hz, double rate_hz) noexcept;

}  // namespace rhombel_core::stream::machine
