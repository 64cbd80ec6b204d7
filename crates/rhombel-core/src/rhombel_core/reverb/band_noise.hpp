#pragma once
// Band-limited noise for the late tail of a room, and the random values it draws.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rhombel_core/rng.hpp"

namespace rhombel_core::reverb {

// The centres of the nine octave bands, 63 Hz to 16 kHz.
inline constexpr double BAND_CENTRES[9] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// A value of mean 0 and variance close to 1: the sum of the next four uniforms times
// 1.732, minus 3.464.
[[nodiscard]] inline double gaussian_like(SplitMix64& r) noexcept {
    double s = r.next_f64();
    s += r.next_f64();
    s += r.next_f64();
    s += r.next_f64();
    return s * 1.732 - 3.464;
}

// n samples of random noise in octave band `band` (0..8, triangular weights on a
// log-frequency axis; band 0 also takes everything below 63 Hz, band 8 everything above
// 16128 Hz), from an inverse real transform of max(1024, next power of two >= n)
// points. Advances `state` (a SplitMix64 state) by two Gaussian-like values per bin in
// the band. Any thread; allocates.
[[nodiscard]] std::vector<double> band_noise(std::uint64_t& state, std::size_t n, double rate, std::size_t band);

}  // namespace rhombel_core::reverb
