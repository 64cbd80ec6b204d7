#include "rhombel_core/reverb/band_noise.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

#include "rhombel_core/fft/real_fft.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::reverb {

std::vector<double> band_noise(std::uint64_t& state, std::size_t n, double rate, std::size_t band) {
    if (n > (std::size_t{1} << 30)) abort_with("ifft");
    const std::size_t nt = std::max<std::size_t>(1024, std::bit_ceil(n));
    const auto& fft = fft::RealFft<double>::get(nt);
    fft::Buffer<std::complex<double>> spectrum(nt / 2 + 1);
    SplitMix64 r(state);
    const double ntd = static_cast<double>(nt);
    const double scale = std::sqrt(0.5 * ntd) / ntd;
    const double centre = static_cast<double>(band);
    for (std::size_t k = 1; k < nt / 2; ++k) {
        const double freq = static_cast<double>(k) * rate / ntd;
        const double octave = std::clamp(std::log2(freq / 63.0), 0.0, 8.0);
        const double w = std::max(1.0 - std::abs(octave - centre), 0.0);
        if (w > 0.0) {
            const double amp = std::sqrt(w) * scale;
            const double re = gaussian_like(r);
            const double im = gaussian_like(r);
            spectrum[k] = {amp * re, amp * im};
        }
    }
    state = r.state();
    fft::Buffer<double> signal(nt);
    fft.inverse(spectrum.data(), signal.data());
    return std::vector<double>(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace rhombel_core::reverb
