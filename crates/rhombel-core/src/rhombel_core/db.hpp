#pragma once
// Decibels and linear amplitude gains. Each conversion comes in the precision its
// callers compute in: double (the sound) and float (levels handed over in float, the
// limiter). The two forms round differently, so a caller keeps the one it has.
#include <algorithm>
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

// The smallest limiter gain a reduction is measured from (-120 dB).
inline constexpr double LEAST_LIMITER_GAIN = 1e-6;

// How far a limiter turned the sound down, dB, from the smallest gain it applied: 0 when
// it took nothing (never a negative zero, whatever the texts then show), or when the gain
// is not a number; at most 120 dB. Pure; any thread.
[[nodiscard]] inline double reduction_db(double smallest_gain) noexcept {
    const double db = -gain_to_db(std::max(smallest_gain, LEAST_LIMITER_GAIN));
    return db > 0.0 ? db : 0.0;
}

// The same in float, for a limiter that works in float. Pure; any thread.
[[nodiscard]] inline float reduction_db_f(float smallest_gain) noexcept {
    const float db = -gain_to_db_f(std::max(smallest_gain, static_cast<float>(LEAST_LIMITER_GAIN)));
    return db > 0.0f ? db : 0.0f;
}

}  // namespace rhombel_core
