/*
 * Measures gated loudness from frames that arrive in pieces. `add` filters each frame and sums the
 * squares into sub-blocks; `integrated` joins every four neighbouring sub-blocks into an
 * overlapping block and averages the blocks that pass two gates. Filter state and the unfinished
 * sub-block carry over between calls, so pieces must be added in playing order. The free function
 * feeds one meter once.
 */
#include "rhombel_core/loudness/integrated.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "rhombel_core/loudness/k_weighting.hpp"

namespace rhombel_core::loudness {

namespace {

constexpr double MINUS_INF = -std::numeric_limits<double>::infinity();

// Rounds half away from zero to an unsigned count, saturating; negative or NaN gives 0.
std::size_t rounded_count(double x) noexcept {
    const double r = std::round(x);
    if (!(r > 0.0)) return 0;
    // With a 64-bit size_t the maximum becomes 2^64 as a double, one more than fits, so a value
    // equal to `top` must saturate too: casting it would be undefined.
    constexpr double top = static_cast<double>(std::numeric_limits<std::size_t>::max());
    if (r >= top) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(r);
}

// An energy of 0 gives minus infinity, which passes no gate; that is how an empty gated mean
// carries through to the result.
double block_loudness(double z) noexcept { return -0.691 + 10.0 * std::log10(z); }

// Mean of the block values whose loudness lies strictly above `gate`; 0 for none.
double gated_mean(const std::vector<double>& z, double gate) {
    // The energies are averaged, not their decibel values.
    double sum = 0.0;
    std::size_t count = 0;
    for (const double v : z) {
        if (block_loudness(v) > gate) {
            sum += v;
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

}  // namespace

// At 48000 Hz a sub-block is 4800 frames. A rate that rounds to 0 frames leaves nothing to
// measure, which both methods test for.
LoudnessMeter::LoudnessMeter(double rate_hz) noexcept
    : sub_block_(rounded_count(0.1 * rate_hz)), weigh_left_(rate_hz), weigh_right_(rate_hz) {}

void LoudnessMeter::add(std::span<const float> left, std::span<const float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    frames_ += n;
    if (sub_block_ == 0) return;
    // Sub-block energies; the filters run on across sub-blocks.
    for (std::size_t at = 0; at < n; ++at) {
        const double yl = weigh_left_.process(static_cast<double>(left[at]));
        const double yr = weigh_right_.process(static_cast<double>(right[at]));
        sum_ += yl * yl + yr * yr;
        if (++in_sub_block_ == sub_block_) {
            energy_.push_back(sum_);
            sum_ = 0.0;
            in_sub_block_ = 0;
        }
    }
}

double LoudnessMeter::integrated() const {
    // Dividing the frames avoids an overflow in 4 * sub_block_. With 4800 frames a sub-block,
    // 19199 frames are refused and 19200 pass. Passing guarantees four finished energies, so count
    // - 3 below cannot wrap.
    if (sub_block_ == 0 || frames_ / 4 < sub_block_) return MINUS_INF;  // fewer than 4 sub-blocks
    const std::vector<double>& energy = energy_;
    const std::size_t count = energy.size();

    const std::size_t blocks = count - 3;
    const double per_block = 4.0 * static_cast<double>(sub_block_);
    std::vector<double> z(blocks);
    for (std::size_t k = 0; k < blocks; ++k)
        z[k] = (energy[k] + energy[k + 1] + energy[k + 2] + energy[k + 3]) / per_block;

    const double absolute = gated_mean(z, GATE_LUFS);
    // The relative gate never drops under the absolute one: a first mean of -65 LUFS would put it
    // at -75, and -70 is used.
    const double relative = std::max(block_loudness(absolute) - 10.0, GATE_LUFS);
    const double result = block_loudness(gated_mean(z, relative));
    return std::isfinite(result) ? result : MINUS_INF;
}

double integrated(std::span<const float> left, std::span<const float> right, double rate_hz) {
    LoudnessMeter meter(rate_hz);
    meter.add(left, right);
    return meter.integrated();
}

}  // namespace rhombel_core::loudness
