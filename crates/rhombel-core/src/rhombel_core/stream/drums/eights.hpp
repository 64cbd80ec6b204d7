#pragma once
// The free-ringing mode kernels: damped complex phasors stepped for a run of samples,
// eight or sixteen at a time with AVX2, and their portable twin. Both do the same
// per-mode arithmetic without fused multiply-adds, so they leave every mode's phasor
// bit for bit the same; only the order of summing into the output may differ.
#include <cstddef>
#include <span>
#include <utility>

#include "rhombel_core/cpu.hpp"

namespace rhombel_core::stream::drums {

// True when the eight-wide kernel runs: the processor reports AVX2, asked once per
// process (tests may force either answer through cpu::force_avx2_for_tests). Any thread.
[[nodiscard]] inline bool AVX2() noexcept { return cpu::has_avx2(); }

// Steps each mode (re + i im) by its turn (c, s) once per sample of the run,
// re' = c re - s im, im' = s re + c im, and adds the sum of out * im' over the modes into
// block[j] for each sample j of the run (block.size() samples; the voice's runs hold at
// most 32). re, im, turn and out are the same run of modes, of equal length, any count:
// sixteen at a time, then the rest as one group of four to sixteen side by side. re and
// im are written back. Call only when AVX2() is true; real-time safe, no allocation.
void eights_avx2(std::span<double> re, std::span<double> im, std::span<const std::pair<double, double>> turn,
                 std::span<const double> out, std::span<double> block) noexcept;

// The portable twin of eights_avx2 with the same contract, for any count of modes (four
// at a time, then singly). Real-time safe, no allocation.
void eights_portable(std::span<double> re, std::span<double> im, std::span<const std::pair<double, double>> turn,
                     std::span<const double> out, std::span<double> block) noexcept;

}  // namespace rhombel_core::stream::drums
