#pragma once
// The free-ringing mode kernels: damped complex phasors stepped for a run of samples with
// AVX2, and their portable twin. Within a call a mode with a usable turn steps by the real
// second-order recurrence its imaginary part follows, scaled by its output weight,
//     z[n+1] = 2 c z[n] - (c c + s s) z[n-1],   z = out * im,
// two products and a difference per sample instead of the rotation's four products and
// two sums plus the output's product; its phasor is taken into that form on entry (one
// rotation step) and given back on return. Both kernels do the same per-mode arithmetic
// without fused multiply-adds, so they leave every mode's phasor bit for bit the same; only
// the order of summing into the output may differ.
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "rhombel_core/cpu.hpp"

namespace rhombel_core::stream::drums {

// True when the AVX2 kernel runs: the processor reports AVX2, asked once per process
// (tests may force either answer through cpu::force_avx2_for_tests). Any thread.
[[nodiscard]] inline bool AVX2() noexcept { return cpu::has_avx2(); }

// The smallest |s| / |c| of a turn whose real part the kernels recover from the
// recurrence (the recovery divides by s: its rounding grows as 1 / |s|); a mode below it,
// within about 7.6 Hz of 0 at 48 kHz or with a turn of zero, turns as a phasor instead.
inline constexpr double RECURRENCE_MIN_SINE = 1e-3;
// The smallest |out| a mode's state is scaled by; a mode below it steps unscaled and adds
// nothing to the output (it would add less than 1e-150 of its level).
inline constexpr double SCALED_MIN_OUT = 1e-150;

// What the kernels divide by for one mode of turn (c, s) and output weight out, worked
// out when the turn is: (1 / s, 1 / out), the first 0 for a mode that turns as a phasor,
// the second 0 for a mode that steps unscaled. Any thread; real-time safe.
[[nodiscard]] inline std::pair<double, double> divisors(std::pair<double, double> turn, double out) noexcept {
    const auto [c, s] = turn;
    const double inv_s = std::fabs(s) > RECURRENCE_MIN_SINE * std::fabs(c) ? 1 / s : 0.0;
    const double inv_out = std::fabs(out) >= SCALED_MIN_OUT ? 1 / out : 0.0;
    return {inv_s, inv_out};
}

// A run of modes as the kernels take them, side by side, all of one length: each mode's
// phasor re + i im (written back), its turn (c, s), its output weight and its divisors()
// (inv_s, inv_out).
struct Modes {
    std::span<double> re, im;
    std::span<const double> c, s, out, inv_s, inv_out;
};

// Steps each mode by its turn once per sample of the run, as the rotation
// re' = c re - s im, im' = s re + c im would, and adds the sum of out * im' over the modes
// into block[j] for each sample j of the run (block.size() samples; the voice's runs hold
// at most 32). Any count of modes: twenty-four at a time, then the rest as one group of
// four to twenty-four side by side. Call only when AVX2() is true; real-time safe, no
// allocation.
void eights_avx2(const Modes& modes, std::span<double> block) noexcept;

// The portable twin of eights_avx2 with the same contract, four modes at a time, then
// singly. Real-time safe, no allocation.
void eights_portable(const Modes& modes, std::span<double> block) noexcept;

}  // namespace rhombel_core::stream::drums
