#pragma once
// Decibels and linear amplitude gains. Each conversion comes in the precision its
// callers compute in: double (the sound) and float (levels handed over in float, the
// limiter). The two forms round differently, so a caller keeps the one it has.
#include <cmath>

namespace rhombel_core {

// 10^(db / 20) in double. Pure; any thread.
[[nodiscard]] inline double db_to_gain(double db) noexcept { return std::pow(10.0, db / 20.0); }

// 10^(db / 20) in float. Pure; any thread.
[[nodiscard]] inline float db_to_gain_f(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

// 20 log10(gain) in double: -inf for 0, NaN below 0. Pure; any thread.
[[nodiscard]] inline double gain_to_db(double gain) noexcept { return 20.0 * std::log10(gain); }

// 20 log10(gain) in float: -inf for 0, NaN below 0. Pure; any thread.
[[nodiscard]] inline float gain_to_db_f(float gain) noexcept { return 20.0f * std::log10(gain); }

}  // namespace rhombel_core
