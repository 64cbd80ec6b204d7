/*
 * Turns a filter's corner and Q into the five coefficients of one section. Both designers compute
 * the angle w0 and alpha, then pass six raw coefficients through one helper that divides by a0, so
 * the section needs no division while it runs.
 */
#include "rhombel_core/stream/machine/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rhombel_core::stream::machine {

namespace {

Biquad divided(double a0, double a1, double a2, double b0, double b1, double b2) noexcept {
    Biquad s;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    return s;
}

}  // namespace

Biquad design(const Stage& stage, double rate_hz) noexcept {
    // At 48000 Hz the cap is 21600 Hz. It holds w0 at 0.9 pi or less, where the sine is still
    // positive, so a positive q gives a0 above 1.
    const double f = std::min(stage.corner_hz, 0.45 * rate_hz);
    const double w0 = 2.0 * std::numbers::pi * f / rate_hz;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * stage.q);
    const double a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
    switch (stage.type) {
        case FilterType::LowPass: return divided(a0, a1, a2, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0);
        case FilterType::HighPass: return divided(a0, a1, a2, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0);
        case FilterType::BandPass: return divided(a0, a1, a2, alpha, 0.0, -alpha);
    }
    // A type outside the three cases passes the signal unchanged.
    Biquad pass;
    pass.b0 = 1.0;
    return pass;
}

Biquad low_pass(double corner_hz, double rate_hz) noexcept {
    const double f = std::min(corner_hz, 0.45 * rate_hz);
    const double w0 = 2.0 * std::numbers::pi * f / rate_hz;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / 1.414;
    return divided(1.0 + alpha, -2.0 * c, 1.0 - alpha, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0);
}

}  // namespace rhombel_core::stream::machine
