#pragma once
// Decay times: a fall of about 60 dB in t seconds as a per-sample factor.
#include <cmath>

namespace rhombel_core {

// The constant the kit pieces, voices and acoustic chokes use.
inline constexpr double DECAY_PIECES = 6.907;
// The constant the drum machine and its chokes use.
inline constexpr double DECAY_MACHINE = 6.907755;

// exp(-c / (t * rate)); t in seconds, rate in Hz.
[[nodiscard]] inline double decay_factor(double t, double rate, double c) noexcept { return std::exp(-c / (t * rate)); }

}  // namespace rhombel_core
