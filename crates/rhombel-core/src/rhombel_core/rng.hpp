#pragma once
// The one random-number type of the sound: a SplitMix64 sequence, so the same
// parameters, rate and seed give the same samples.
#include <cstdint>

namespace rhombel_core {

class SplitMix64 {
public:
    // The golden-ratio increment by which the state advances each draw.
    static constexpr std::uint64_t GAMMA = 0x9E3779B97F4A7C15ull;

    constexpr explicit SplitMix64(std::uint64_t state) noexcept : state_(state) {}

    // The next 64 bits: the state advances by the golden-ratio increment (wrapping),
    // then the published SplitMix64 mix.
    constexpr std::uint64_t next_u64() noexcept {
        state_ += GAMMA;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1): the top 53 bits times 2^-53.
    constexpr double next_f64() noexcept { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

    constexpr std::uint64_t state() const noexcept { return state_; }

private:
    std::uint64_t state_;
};

}  // namespace rhombel_core
