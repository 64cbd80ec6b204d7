#pragma once
// The free-ringing mode kernels: damped complex phasors stepped for a run of samples with
// AVX2 or AVX-512, and their portable twin. A mode with a usable turn (c, s) rings in the
// form of the real second-order recurrence its imaginary part follows, scaled by its
// output weight,
//     z[n+1] = 2 c z[n] - (c c + s s) z[n-1],   z = out * im,
// two products and a difference per sample instead of the rotation's four products and
// two sums plus the output's product. The voice keeps its modes in that form from run to
// run and call to call; a phasor is taken into it (take_in, one rotation step) and given
// back (give_back) only where the voice needs the phasor. A mode the recurrence cannot
// take is set apart and turns as a phasor (turn_apart). All three kernels do the same
// per-mode arithmetic without fused multiply-adds, so they leave every mode's state bit
// for bit the same; only the order of summing into the output may differ.
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "rhombel_core/cpu.hpp"

namespace rhombel_core::stream::drums {

// True when the AVX2 kernel runs: the processor reports AVX2, asked once per process
// (tests may force either answer through cpu::force_avx2_for_tests). Any thread.
[[nodiscard]] inline bool AVX2() noexcept { return cpu::has_avx2(); }

// True when the AVX-512 kernel runs instead of the AVX2 one: AVX2() and the processor
// reports AVX-512 (with its DQ and VL parts). Any thread.
[[nodiscard]] inline bool AVX512() noexcept { return cpu::has_avx512dq(); }

// The smallest |s| / |c| of a turn whose real part give_back recovers from the recurrence
// (the recovery divides by s: its rounding grows as 1 / |s|); a mode below it, within
// about 7.6 Hz of 0 at 48 kHz or with a turn of zero, is set apart.
inline constexpr double RECURRENCE_MIN_SINE = 1e-3;
// The smallest |out| a mode's state is scaled by; a mode below it is set apart (it adds
// less than 1e-150 of its level).
inline constexpr double SCALED_MIN_OUT = 1e-150;

// 1 / s of a turn (c, s), or 0 for a turn the recurrence cannot take. Any thread.
[[nodiscard]] inline double sine_divisor(std::pair<double, double> turn) noexcept {
    const auto [c, s] = turn;
    return std::fabs(s) > RECURRENCE_MIN_SINE * std::fabs(c) ? 1 / s : 0.0;
}

// 1 / out of an output weight, or 0 for one too small to scale by. Any thread.
[[nodiscard]] inline double out_divisor(double out) noexcept {
    return std::fabs(out) >= SCALED_MIN_OUT ? 1 / out : 0.0;
}

// What give_back divides by for one mode of turn (c, s) and output weight out:
// (1 / s, 1 / out), a 0 in either for a mode that is set apart. Any thread.
[[nodiscard]] inline std::pair<double, double> divisors(std::pair<double, double> turn, double out) noexcept {
    return {sine_divisor(turn), out_divisor(out)};
}

// A mode is set apart when either divisor is 0.
[[nodiscard]] inline bool set_apart(double inv_s, double inv_out) noexcept { return inv_s == 0 || inv_out == 0; }

// The recurrence's factors (2 c, c c + s s) of a turn; (0, 0) for a mode set apart, whose
// state then stays zero and adds nothing.
[[nodiscard]] inline std::pair<double, double> recurrence(std::pair<double, double> turn, bool apart) noexcept {
    const auto [c, s] = turn;
    if (apart) return {0.0, 0.0};
    return {c + c, c * c + s * s};
}

// The state (next, now) of a mode whose phasor is (re, im): out times the imaginary part
// one rotation step on, and now. The kernels add `next` into the coming sample.
[[nodiscard]] inline std::pair<double, double> take_in(double re, double im, double c, double s, double out) noexcept {
    return {out * (s * re + c * im), out * im};
}

// The phasor (re, im) of a mode in state (next, now): im from now, re from both
// (re = (im' - c im) / s). Not for a mode set apart.
[[nodiscard]] inline std::pair<double, double> give_back(double next, double now, double c, double inv_s,
                                                         double inv_out) noexcept {
    const double im = now * inv_out;
    return {(next * inv_out - c * im) * inv_s, im};
}

// How many modes the AVX-512 kernel takes at a time; the others take four.
inline constexpr std::size_t AVX512_LANES = 8;

// The modes as the kernels step them, side by side, all of one length, a multiple of
// four, or of AVX512_LANES for the AVX-512 kernel (the caller fills up with modes of zero
// state and factors): each one's state (next, now), written back, and its factors
// (a, b) = recurrence().
struct Modes {
    std::span<double> next, now;
    std::span<const double> a, b;
};

// Steps each mode's state once per sample of the run, (next, now) <- (a next - b now,
// next), and adds the sum of the modes' `next` before each step into block[j] for each
// sample j (block.size() samples, any number). Call only when AVX2() is true; real-time
// safe, no allocation.
void eights_avx2(const Modes& modes, std::span<double> block) noexcept;

// eights_avx2 eight modes to a vector, with the same contract but for the length of the
// modes, a multiple of AVX512_LANES. Call only when AVX512() is true; real-time safe, no
// allocation.
void eights_avx512(const Modes& modes, std::span<double> block) noexcept;

// The portable twin of eights_avx2 with the same contract. Real-time safe, no allocation.
void eights_portable(const Modes& modes, std::span<double> block) noexcept;

// The modes beside the kernels' that are set apart (either divisor 0), as phasors
// re + i im (written back) with their turns, weights and divisors, all of one length.
struct Apart {
    std::span<double> re, im;
    std::span<const double> c, s, out, inv_s, inv_out;
};

// Turns each mode set apart by its rotation once per sample, re' = c re - s im,
// im' = s re + c im, adding out * im' into block[j]; the others are passed over. The
// same on either kernel's path. Real-time safe, no allocation.
void turn_apart(const Apart& modes, std::span<double> block) noexcept;

}  // namespace rhombel_core::stream::drums
