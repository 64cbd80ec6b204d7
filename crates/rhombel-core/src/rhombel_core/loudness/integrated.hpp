#pragma once
// Integrated loudness of a stereo render by ITU-R BS.1770.
#include <span>

namespace rhombel_core::loudness {

// The K-weighted, gated mean loudness of the two channels in LUFS (both weighted 1.0),
// measured over their common length in whole 100 ms sub-blocks, with 400 ms gating
// blocks at 75 % overlap, the absolute gate at -70 LUFS and the relative gate 10 LU
// under the absolutely gated loudness. Minus infinity when it cannot be measured:
// shorter than 400 ms, silent, or nothing above the gates. Pure; any thread; allocates
// two lists of one value per 100 ms.
[[nodiscard]] double integrated(std::span<const float> left, std::span<const float> right, double rate_hz);

}  // namespace rhombel_core::loudness
