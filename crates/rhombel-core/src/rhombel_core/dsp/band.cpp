#include "rhombel_core/dsp/band.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rhombel_core/dsp/heard_turns.hpp"

namespace rhombel_core::dsp {
namespace {

constexpr double EDGE = 0.95;
constexpr int BISECTIONS = 50;

}  // namespace

Band Band::shaped(double hz, double q, double fs) {
    constexpr double pi = std::numbers::pi;
    const double w = 2 * pi * hz / fs;
    const double h = std::sqrt(std::max(1 - 1 / (4 * q * q), 0.0));
    const double r = std::exp(-pi * hz / (q * fs));
    const double theta = 2 * pi * hz * h / fs;

    Band band;
    band.a1 = -2 * r * std::cos(theta);
    band.a2 = r * r;

    // The analog prototype's level at the Nyquist frequency relative to its peak.
    const double o = (fs / 2) / hz;
    const double oq = o / q;
    const double target = std::log(oq / std::sqrt(oq * oq + (1 - o * o) * (1 - o * o)));

    // Log-ratio of the section's level at Nyquist to its level at hz for the numerator
    // 1 + (x - 1) z^-1 - x z^-2; it falls as x grows.
    const HeardRow at_hz{std::cos(w), std::sin(w), std::cos(2 * w), std::sin(2 * w)};
    const HeardRow at_nyquist{-1.0, 0.0, 1.0, 0.0};
    const auto ratio = [&](double x) {
        const double top = section_power(1, x - 1, -x, band.a1, band.a2, at_nyquist);
        const double peak = section_power(1, x - 1, -x, band.a1, band.a2, at_hz);
        return 0.5 * std::log(top / peak);
    };

    // When an end of the bracket already meets the target, the bracket shrinks to that
    // end and the bisection keeps it.
    double lo = -EDGE, hi = EDGE;
    if (ratio(-EDGE) - target <= 0) {
        hi = -EDGE;
    } else if (ratio(EDGE) - target >= 0) {
        lo = EDGE;
    }
    for (int i = 0; i < BISECTIONS; ++i) {
        const double mid = (lo + hi) / 2;
        if (target < ratio(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double x = (lo + hi) / 2;

    band.b0 = 1;
    band.b1 = x - 1;
    band.b2 = -x;
    return band;
}

Band::Band(double hz, double q, double fs) : Band(shaped(hz, q, fs)) {
    const HeardGrid grid = heard_turns(fs);
    const double sum =
        heard_power(grid, [this](const HeardRow& row) { return section_power(b0, b1, b2, a1, a2, row); });
    const double g = unit_heard_gain(grid, sum, fs);
    b0 *= g;
    b1 *= g;
    b2 *= g;
}

}  // namespace rhombel_core::dsp
