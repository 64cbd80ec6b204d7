#include "rhombel_core/loudness/true_peak.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "rhombel_core/db.hpp"

namespace rhombel_core::loudness {

namespace {

constexpr std::size_t TAPS = 16;
constexpr std::size_t PHASES = 3;
using Taps = std::array<std::array<float, TAPS>, PHASES>;

// Phases at 1/4, 2/4 and 3/4 of the way from x[j+7] to x[j+8]: a sinc under a raised
// cosine that reaches zero at +-8 samples.
Taps interpolation_taps() noexcept {
    Taps taps{};
    for (std::size_t p = 0; p < PHASES; ++p) {
        const double u = static_cast<double>(p + 1) / 4.0;
        for (std::size_t k = 0; k < TAPS; ++k) {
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
    if (x.size() < TAPS) return;
    for (std::size_t j = 0; j + TAPS <= x.size(); ++j) {
        const float* w = x.data() + j;
        const float near = std::fmax(std::fabs(w[7]), std::fabs(w[8]));
        if (f > 1.5f * near) continue;
        for (const auto& phase : taps) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < TAPS; ++k) sum += w[k] * phase[k];
            const float a = std::fabs(sum);
            if (a > f) f = a;
        }
    }
}

const Taps& the_taps() noexcept {
    static const Taps taps = interpolation_taps();
    return taps;
}

}  // namespace

void TruePeakScan::add(std::span<const float> x) noexcept {
    const Taps& taps = the_taps();
    // The windows that start among the carried samples, in order.
    std::array<float, 30> joint{};
    std::copy_n(carry_.begin(), carried_, joint.begin());
    const std::size_t from_x = std::min(x.size(), TAPS - 1);
    std::copy_n(x.begin(), from_x, joint.begin() + static_cast<std::ptrdiff_t>(carried_));
    const std::size_t joined = carried_ + from_x;
    if (joined >= TAPS) {
        const std::size_t windows = std::min(carried_, joined - TAPS + 1);
        raise_to_interpolated(found_, std::span<const float>(joint.data(), windows + TAPS - 1), taps);
    }
    // Then those that start in `x`.
    raise_to_interpolated(found_, x, taps);
    // The last 15 samples of all so far start the windows still to come.
    if (x.size() >= TAPS - 1) {
        std::copy(x.end() - static_cast<std::ptrdiff_t>(TAPS - 1), x.end(), carry_.begin());
        carried_ = TAPS - 1;
    } else {
        const std::size_t keep = std::min(joined, TAPS - 1);
        std::copy_n(joint.begin() + static_cast<std::ptrdiff_t>(joined - keep), keep, carry_.begin());
        carried_ = keep;
    }
}

float largest_sample(float start, std::span<const float> x) noexcept {
    raise_to_samples(start, x);
    return start;
}

double peak_db(float found) noexcept {
    if (found == 0.0f) return -std::numeric_limits<double>::infinity();
    return gain_to_db(static_cast<double>(found));
}

double true_peak_db(std::span<const float> left, std::span<const float> right) {
    const Taps& taps = the_taps();
    float f = 0.0f;
    raise_to_samples(f, left);
    raise_to_interpolated(f, left, taps);
    raise_to_samples(f, right);
    raise_to_interpolated(f, right, taps);
    return peak_db(f);
}

}  // namespace rhombel_core::loudness
