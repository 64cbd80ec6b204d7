#include <cstddef>

#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {

void eights_portable(const Modes& modes, std::span<double> block_span) noexcept {
    const std::size_t count = modes.next.size();
    const std::size_t m = block_span.size();
    double* const block = block_span.data();
    // Four modes at a time: four independent chains keep the processor busy.
    for (std::size_t k = 0; k + 4 <= count; k += 4) {
        double z[4], p[4], a[4], b[4];
        for (std::size_t q = 0; q < 4; ++q) {
            z[q] = modes.next[k + q];
            p[q] = modes.now[k + q];
            a[q] = modes.a[k + q];
            b[q] = modes.b[k + q];
        }
        for (std::size_t j = 0; j < m; ++j) {
            block[j] += (z[0] + z[1]) + (z[2] + z[3]);
            for (std::size_t q = 0; q < 4; ++q) {
                const double n = a[q] * z[q] - b[q] * p[q];
                p[q] = z[q];
                z[q] = n;
            }
        }
        for (std::size_t q = 0; q < 4; ++q) {
            modes.next[k + q] = z[q];
            modes.now[k + q] = p[q];
        }
    }
}

void turn_apart(const Apart& modes, std::span<double> block) noexcept {
    const std::size_t count = modes.re.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (!set_apart(modes.inv_s[k], modes.inv_out[k])) continue;
        const double c = modes.c[k], s = modes.s[k], o = modes.out[k];
        double r = modes.re[k], i = modes.im[k];
        for (double& y : block) {
            const double nr = c * r - s * i;
            const double ni = s * r + c * i;
            r = nr;
            i = ni;
            y += o * ni;
        }
        modes.re[k] = r;
        modes.im[k] = i;
    }
}

}  // namespace rhombel_core::stream::drums
