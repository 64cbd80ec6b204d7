#pragma once
// The modes' turns per sample, worked out again each time the pitch glide moves: each
// mode's angle per sample, its cosine and sine by cos_sin, times its decay, and 1 / s of
// the result. The AVX2 kernel takes four modes at a time, the portable twin one; both do
// each mode's arithmetic in the same operations and order (cos_sin's, without fused
// multiply-adds), so their turns are bit for bit the same.
#include <cstddef>
#include <span>
#include <utility>

#include "rhombel_core/drums/mode.hpp"

namespace rhombel_core::stream::drums {

// 0.98 pi: the largest rotation per sample, just below the Nyquist frequency.
inline constexpr double MAX_TURN = 3.078760800517997;

// Modes and their lists, all of one length.
struct Turns {
    std::span<const rhombel_core::drums::Mode> modes;
    std::span<const double> keep;                  // each mode's decay per sample
    std::span<std::pair<double, double>> turn;     // written: (cos, sin) x keep
    std::span<std::pair<double, double>> inverse;  // the first of each written: sine_divisor(turn)
};

// For each mode k: the angle factor hz_k 2 pi / fs (Hz, Hz), MAX_TURN where it is larger or
// not a number; turn[k] = cos_sin(angle) x keep[k] and inverse[k].first =
// sine_divisor(turn[k]); inverse[k].second is left as it is. Call only when AVX2() is true;
// real-time safe, no allocation.
void turns_avx2(const Turns& turns, double factor, double fs) noexcept;

// The portable twin of turns_avx2 with the same contract.
void turns_portable(const Turns& turns, double factor, double fs) noexcept;

}  // namespace rhombel_core::stream::drums
