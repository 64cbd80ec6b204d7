/*
 * Measures how loud a clip is with A-weighting, by summing weighted spectral power over both
 * channels. Up to LONG frames go through one transform; a longer clip is cut into blocks whose
 * levels are averaged as power. The left channel sets the length: a longer right channel is cut,
 * and a shorter one counts as silence where it ends.
 */
#include "rhombel/clips/a_weighted.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <span>

#include "rhombel_core/fft/real_fft.hpp"

namespace rhombel::clips {

namespace {

constexpr std::size_t LONG = std::size_t{1} << 20;
constexpr std::size_t BLOCK_FRAMES = 65536;

// The squared poles of IEC 61672's A curve, and its value at 1 kHz.
constexpr double P4 = 148693636.0;
constexpr double P1 = 424.36000000000007;
constexpr double P2 = 11599.29;
constexpr double P3 = 544496.4099999999;
// Dividing by this makes weight(1000) equal 1, so a 1 kHz tone passes unchanged.
constexpr double AT_1K = 0.7943411775965269;

// Gives an amplitude factor, not a power; short_level therefore multiplies by it twice.
double weight(double f) noexcept {
    const double q = f * f;
    return P4 * q * q / ((q + P4) * std::sqrt((q + P2) * (q + P3)) * (q + P1)) / AT_1K;
}

// One transform of both channels' first `w` frames from `from`, zero-padded to at least 2.
double short_level(std::span<const float> left, std::span<const float> right, double rate) {
    const std::size_t w = left.size();
    const std::size_t n = std::max<std::size_t>(w, 2);
    rhombel_core::fft::Buffer<double> in(n);
    rhombel_core::fft::Buffer<std::complex<double>> out(n / 2 + 1);
    const auto fft = rhombel_core::fft::RealFft<double>::own(n);
    double s = 0.0;
    for (const auto channel : {left, right}) {
        for (std::size_t i = 0; i < n; ++i) in[i] = i < channel.size() ? static_cast<double>(channel[i]) : 0.0;
        fft->forward(in.data(), out.data());
        for (std::size_t k = 0; k <= n / 2; ++k) {
            // Bin 0 would get weight 0, so frequencies below 1 Hz are weighted as 1 Hz.
            const double f = std::max(static_cast<double>(k) * rate / static_cast<double>(n), 1.0);
            const double wk = weight(f);
            s += std::norm(out[k]) * wk * wk;
        }
    }
    const double nn = static_cast<double>(n);
    // The 2 averages the two channels. The 1e-30 keeps the logarithm finite: silence, or an empty
    // clip, reads -300 dB.
    return 10.0 * std::log10(s / (2.0 * nn * nn) + 1e-30);
}

}  // namespace

double a_weighted_db(const Clip& clip, double rate) {
    const std::size_t w = clip.left.size();
    const std::span<const float> left(clip.left);
    const std::span<const float> right(clip.right.data(), std::min(clip.right.size(), w));
    if (w <= LONG) return short_level(left, right, rate);
    // At least 16 here, so the mean never divides by zero. With 1,100,000 frames, 16 blocks are
    // measured and the last 51,424 frames are not.
    const std::size_t blocks = w / BLOCK_FRAMES;
    double sum = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = b * BLOCK_FRAMES;
        const double level =
            short_level(left.subspan(at, BLOCK_FRAMES),
                        right.subspan(std::min(at, right.size()),
                                      std::min(BLOCK_FRAMES, right.size() - std::min(at, right.size()))),
                        rate);
        // Levels are averaged as power, not as dB: -10 and -20 dB give 0.1 and 0.01, whose mean
        // 0.055 is about -12.6 dB.
        sum += std::pow(10.0, level / 10.0);
    }
    return 10.0 * std::log10(sum / static_cast<double>(blocks) + 1e-30);
}

}  // namespace rhombel::clips
