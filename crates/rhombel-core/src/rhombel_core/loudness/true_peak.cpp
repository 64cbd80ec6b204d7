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

// The fine meter's filters: 17 phases at -1/16, 1/16 .. 15/16 and 17/16 of the way from
// w[31] to w[32], each a sinc under a Kaiser window (beta 8) that reaches zero at +-32
// samples from its point (the two outer ones lack their last tap, which weighs under
// 0.0001). The points outside the gap only shape the parabola of a crest near a sample.
constexpr std::size_t FINE_HALF = FinePeakScan::HALF;
constexpr std::size_t FINE_TAPS = FinePeakScan::TAPS;
constexpr std::size_t FINE_PHASES = 17;
constexpr double KAISER_BETA = 8.0;
using FineTaps = std::array<std::array<float, FINE_TAPS>, FINE_PHASES>;

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) noexcept {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k) {
        const double h = x / (2.0 * k);
        term *= h * h;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

FineTaps fine_taps() noexcept {
    FineTaps taps{};
    const double norm = bessel_i0(KAISER_BETA);
    for (std::size_t p = 0; p < FINE_PHASES; ++p) {
        const double u =
            p == 0 ? -1.0 / 16.0 : static_cast<double>(p) / 16.0 + (p == FINE_PHASES - 1 ? 1.0 / 16.0 : 0.0);
        for (std::size_t k = 0; k < FINE_TAPS; ++k) {
            const double t = (static_cast<double>(k) - static_cast<double>(FINE_HALF - 1)) - u;
            const double pt = std::numbers::pi * t;
            const double r = t / static_cast<double>(FINE_HALF);
            const double w =
                std::abs(r) > 1.0 ? 0.0 : bessel_i0(KAISER_BETA * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
            taps[p][k] = static_cast<float>(std::sin(pt) / pt * w);
        }
    }
    return taps;
}

const FineTaps& the_fine_taps() noexcept {
    static const FineTaps taps = fine_taps();
    return taps;
}

// Raises `f` to the fine meter's reading in every window that lies whole in `x`: the
// crest of a parabola through the largest of the points (the two samples and the 15
// between them) and its neighbours, which takes the reading from up to 0.04 dB under a
// crest between points to within 0.005 dB of it.
void raise_to_fine(float& f, std::span<const float> x, const FineTaps& taps) noexcept {
    if (x.size() < FINE_TAPS) return;
    for (std::size_t j = 0; j + FINE_TAPS <= x.size(); ++j) {
        const float* w = x.data() + j;
        const float near = std::fmax(std::fabs(w[FINE_HALF - 1]), std::fabs(w[FINE_HALF]));
        if (f > 1.5f * near) continue;
        // The points from -1/16 to 17/16 of the way from w[31] to w[32], the samples at 0
        // and 1.
        std::array<float, FINE_PHASES + 2> points{};
        points[1] = w[FINE_HALF - 1];
        points[FINE_PHASES] = w[FINE_HALF];
        for (std::size_t p = 0; p < FINE_PHASES; ++p) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < FINE_TAPS; ++k) sum += w[k] * taps[p][k];
            points[p == 0 ? 0 : p == FINE_PHASES - 1 ? FINE_PHASES + 1 : p + 1] = sum;
        }
        // The largest in the gap, and the crest of the parabola through it and its
        // neighbours when the parabola turns there (signed, so that it follows the wave
        // through a crest or a trough).
        std::size_t top = 1;
        for (std::size_t i = 2; i <= FINE_PHASES; ++i)
            if (std::fabs(points[i]) > std::fabs(points[top])) top = i;
        float a = std::fabs(points[top]);
        const double ym = points[top - 1], y0 = points[top], yp = points[top + 1];
        const double curve = ym - 2.0 * y0 + yp;
        if (curve * y0 < 0.0 && std::fabs(ym - yp) <= std::fabs(curve))
            a = std::fmax(a, static_cast<float>(std::fabs(y0 - (ym - yp) * (ym - yp) / (8.0 * curve))));
        if (a > f) f = a;
    }
}

}  // namespace

FinePeakScan::FinePeakScan(float start) noexcept : found_(start) {}

void FinePeakScan::add(std::span<const float> x) noexcept {
    const FineTaps& taps = the_fine_taps();
    // The windows that start among the carried samples, in order.
    std::array<float, 2 * (FINE_TAPS - 1)> joint{};
    std::copy_n(carry_.begin(), carried_, joint.begin());
    const std::size_t from_x = std::min(x.size(), FINE_TAPS - 1);
    std::copy_n(x.begin(), from_x, joint.begin() + static_cast<std::ptrdiff_t>(carried_));
    const std::size_t joined = carried_ + from_x;
    if (joined >= FINE_TAPS) {
        const std::size_t windows = std::min(carried_, joined - FINE_TAPS + 1);
        raise_to_fine(found_, std::span<const float>(joint.data(), windows + FINE_TAPS - 1), taps);
    }
    // Then those that start in `x`.
    raise_to_fine(found_, x, taps);
    // The last 63 samples of all so far start the windows still to come.
    if (x.size() >= FINE_TAPS - 1) {
        std::copy(x.end() - static_cast<std::ptrdiff_t>(FINE_TAPS - 1), x.end(), carry_.begin());
        carried_ = FINE_TAPS - 1;
    } else {
        const std::size_t keep = std::min(joined, FINE_TAPS - 1);
        std::copy_n(joint.begin() + static_cast<std::ptrdiff_t>(joined - keep), keep, carry_.begin());
        carried_ = keep;
    }
}

void FinePeakScan::finish() noexcept {
    static constexpr std::array<float, FINE_HALF> silence{};
    add(silence);
}

double fine_true_peak_db(std::span<const float> left, std::span<const float> right) {
    FinePeakScan l(largest_sample(0.0f, left));
    l.add(left);
    l.finish();
    FinePeakScan r(largest_sample(l.found(), right));
    r.add(right);
    r.finish();
    return peak_db(r.found());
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
