#pragma once
// Integrated loudness of a stereo render by ITU-R BS.1770.
#include <cstddef>
#include <span>
#include <vector>

#include "rhombel_core/loudness/k_weighting.hpp"

namespace rhombel_core::loudness {

// The absolute gate, LUFS: blocks at or under it are left out, so a finite integrated
// loudness is always above it.
inline constexpr double GATE_LUFS = -70.0;

// The K-weighted, gated mean loudness of the two channels in LUFS (both weighted 1.0),
// measured over their common length in whole 100 ms sub-blocks, with 400 ms gating
// blocks at 75 % overlap, the absolute gate at -70 LUFS and the relative gate 10 LU
// under the absolutely gated loudness. Minus infinity when it cannot be measured:
// shorter than 400 ms, silent, or nothing above the gates. Pure; any thread; allocates
// two lists of one value per 100 ms.
[[nodiscard]] double integrated(std::span<const float> left, std::span<const float> right, double rate_hz);

// The same measurement taken as the sound goes: the frames handed to `add` in pieces of any
// length give, in `integrated`, what the function gives for all of them at once, to the
// bit. Keeps one value per 100 ms. Owned by one thread.
class LoudnessMeter {
public:
    explicit LoudnessMeter(double rate_hz) noexcept;

    // The next frames: the two lists' common length.
    void add(std::span<const float> left, std::span<const float> right);

    // The integrated loudness of the frames added so far, as the function above.
    [[nodiscard]] double integrated() const;

private:
    std::size_t sub_block_;
    KWeighting weigh_left_, weigh_right_;
    std::vector<double> energy_;  // the finished sub-blocks' energies
    double sum_ = 0.0;            // the energy of the sub-block under way
    std::size_t in_sub_block_ = 0;
    std::size_t frames_ = 0;
};

}  // namespace rhombel_core::loudness
