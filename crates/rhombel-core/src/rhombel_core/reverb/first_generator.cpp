#include "rhombel_core/reverb/first_generator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rhombel_core/rng.hpp"
#include "rhombel_core/reverb/truncate.hpp"

namespace rhombel_core::reverb {

std::vector<float> first_generator(const dsp::ReverbSpec& spec, double rate, std::uint64_t seed, std::uint64_t salt) {
    const double size = spec.size, decay = spec.decay, predelay = spec.predelay;
    const double bright = spec.brightness;
    const double g = 0.076 * size + 0.014;
    const std::size_t n = truncate(std::min(1.1 * decay + predelay + g, 6.0) * rate) + 1;
    std::vector<double> buf(n, 0.0);
    SplitMix64 r(salt ^ seed ^ 0x9e3779b97f4a7c15ull);

    // Early taps, spread over the first g seconds after the pre-delay.
    const std::size_t c = truncate(16.0 * size);
    const double w0 = 0.002 + predelay;
    const double z = 0.25 * g + w0;
    const double taps = static_cast<double>(c + 8);
    for (std::size_t i = 0; i < c + 8; ++i) {
        const double u = r.next_f64();
        const double x = std::pow((u + static_cast<double>(i)) / taps, 1.2);
        const double t = x * g + w0;
        const std::size_t index = truncate(t * rate);
        if (index < n) {
            const double v = r.next_f64();
            const double a = std::min(std::sqrt(z / t), 1.0) * 0.7;
            buf[index] += v < 0.5 ? -a : a;
        }
    }

    // Tail: noise through a one-pole low-pass whose corner falls as the tail decays.
    const std::size_t s = truncate((predelay + 0.35 * g) * rate);
    if (s < n) {
        const double lo = 4000.0 * bright + 1200.0;
        const double span = 12000.0 * bright + 4000.0 - lo;
        const double fade_in = (0.02 * size + 0.01) * rate;
        const double env_time = std::max(decay, 0.05) * rate;
        const double sweep_time = rate * 0.4 * decay;
        double y = 0.0;
        for (std::size_t k = 0; s + k < n; ++k) {
            const double kd = static_cast<double>(k);
            const double f = lo + span * std::exp(-kd / sweep_time);
            const double p = std::exp(-2.0 * std::numbers::pi * f / rate);
            const double e = std::exp(-6.9078 * kd / env_time);
            const double noise = 2.0 * r.next_f64() - 1.0;
            y = k == 0 ? (1.0 - p) * noise : y * p + (1.0 - p) * e * noise;
            buf[s + k] += std::min(kd / fade_in, 1.0) * y * 0.3;
        }
    }

    double energy = 0.0;
    for (double v : buf) energy += v * v;
    const double norm = energy > 0.0 ? std::sqrt(energy) : 1.0;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(buf[i] / norm);
    return out;
}

}  // namespace rhombel_core::reverb
