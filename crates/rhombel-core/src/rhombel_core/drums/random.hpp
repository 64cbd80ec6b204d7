#pragma once
// The random draws of the piece design and of hits: SplitMix64 draws addressed by their
// distance from a state, so a step of the design can read "draw k after s".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "rhombel_core/rng.hpp"

namespace rhombel_core::drums {

inline constexpr std::uint64_t GAMMA = SplitMix64::GAMMA;

// The SplitMix64 output of draw k after state s (the draw whose state is s + k gamma).
[[nodiscard]] inline std::uint64_t draw_after(std::uint64_t s, std::uint64_t k) noexcept {
    SplitMix64 r(s + (k - 1) * GAMMA);
    return r.next_u64();
}

// The uniform in [0, 1) of draw k after s.
[[nodiscard]] inline double uniform_after(std::uint64_t s, std::uint64_t k) noexcept {
    return static_cast<double>(draw_after(s, k) >> 11) * 0x1.0p-53;
}

// A normal number from two uniforms, Box-Muller fashion.
[[nodiscard]] inline double normal_from(double u, double v) noexcept {
    return std::sqrt(-2.0 * std::log(std::max(u, 1e-12))) * std::cos(2.0 * std::numbers::pi * v);
}

// The normal from draws k and k+1 after s.
[[nodiscard]] inline double normal_after(std::uint64_t s, std::uint64_t k) noexcept {
    return normal_from(uniform_after(s, k), uniform_after(s, k + 1));
}

}  // namespace rhombel_core::drums
