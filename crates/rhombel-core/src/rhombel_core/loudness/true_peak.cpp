#include "rhombel_core/loudness/true_peak.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "rhombel_core/db.hpp"

namespace rhombel_core::loudness {

namespace {

constexpr std::size_t kTaps = 16;
constexpr std::size_t kPhases = 3;
using Taps = std::array<std::array<float, kTaps>, kPhases>;

// Phases at 1/4, 2/4 and 3/4 of the way from x[j+7] to x[j+8]: a sinc under a raised
// cosine that reaches zero at +-8 samples.
Taps interpolation_taps() noexcept {
    Taps taps{};
    for (std::size_t p = 0; p < kPhases; ++p) {
        const double u = static_cast<double>(p + 1) / 4.0;
        for (std::size_t k = 0; k < kTaps; ++k) {
            const double t = (static_cast<double>(k) - 7.0) - u;
            const double pt = std::numbers::pi * t;
            const double c = std::sin(pt) / pt * 0.5 * (1.0 + std::cos(pt / 8.0));
            taps[p][k] = static_cast<float>(c);
        }
    }
    return taps;
}

// Raises `f` to the largest absolute sample; NaN samples are passed over.
void raise_to_samples(float& f, std::span<const float> x) noexcept {
    for (const float v : x) {
        const float a = std::fabs(v);
        if (a > f) f = a;
    }
}

void raise_to_interpolated(float& f, std::span<const float> x, const Taps& taps) noexcept {
    if (x.size() < kTaps) return;
    for (std::size_t j = 0; j + kTaps <= x.size(); ++j) {
        const float* w = x.data() + j;
        const float near = std::fmax(std::fabs(w[7]), std::fabs(w[8]));
        if (f > 1.5f * near) continue;
        for (const auto& phase : taps) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < kTaps; ++k) sum += w[k] * phase[k];
            const float a = std::fabs(sum);
            if (a > f) f = a;
        }
    }
}

}  // namespace

double true_peak_db(std::span<const float> left, std::span<const float> right) {
    const Taps taps = interpolation_taps();
    float f = 0.0f;
    raise_to_samples(f, left);
    raise_to_interpolated(f, left, taps);
    raise_to_samples(f, right);
    raise_to_interpolated(f, right, taps);
    if (f == 0.0f) return -std::numeric_limits<double>::infinity();
    return gain_to_db(static_cast<double>(f));
}

}  // namespace rhombel_core::loudness
