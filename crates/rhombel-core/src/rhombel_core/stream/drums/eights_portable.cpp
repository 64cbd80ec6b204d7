#include <cstddef>

#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {
namespace {

// The AVX2 kernel's longest stretch between taking the phasors in and giving them back;
// the twin does the same so that the phasors round alike.
constexpr std::size_t MAX_RUN = 32;

// N modes from the k-th side by side through m samples by the scaled recurrence (none of
// them turns as a phasor), their sums added into block.
template <std::size_t N>
void recur(const Modes& modes, std::size_t k, double* block, std::size_t m) noexcept {
    double z[N], p[N], a[N], b[N], w[N], keep[N];
    for (std::size_t q = 0; q < N; ++q) {
        const double c = modes.c[k + q], s = modes.s[k + q];
        const bool unscaled = modes.inv_out[k + q] == 0;
        const double g = unscaled ? 1.0 : modes.out[k + q];
        z[q] = g * (s * modes.re[k + q] + c * modes.im[k + q]);
        p[q] = g * modes.im[k + q];
        a[q] = c + c;
        b[q] = c * c + s * s;
        keep[q] = unscaled ? 0.0 : 1.0;
    }
    for (std::size_t j = 0; j < m; ++j) {
        if (j > 0) {
            for (std::size_t q = 0; q < N; ++q) {
                const double n = a[q] * z[q] - b[q] * p[q];
                p[q] = z[q];
                z[q] = n;
            }
        }
        // The modes left out of the sum add a zero (keep is 0 or 1: the product is exact).
        for (std::size_t q = 0; q < N; ++q) w[q] = keep[q] * z[q];
        if constexpr (N == 4) {
            block[j] += (w[0] + w[1]) + (w[2] + w[3]);
        } else {
            for (std::size_t q = 0; q < N; ++q) block[j] += w[q];
        }
    }
    for (std::size_t q = 0; q < N; ++q) {
        const double inv = modes.inv_out[k + q] == 0 ? 1.0 : modes.inv_out[k + q];
        const double last = z[q] * inv, before = p[q] * inv;
        modes.re[k + q] = (modes.c[k + q] * last - b[q] * before) * modes.inv_s[k + q];
        modes.im[k + q] = last;
    }
}

// The k-th mode alone: by its rotation, sample by sample, if it turns as a phasor.
void one(const Modes& modes, std::size_t k, double* block, std::size_t m) noexcept {
    if (modes.inv_s[k] != 0) {
        recur<1>(modes, k, block, m);
        return;
    }
    const double c = modes.c[k], s = modes.s[k], o = modes.out[k];
    double r = modes.re[k], i = modes.im[k];
    for (std::size_t j = 0; j < m; ++j) {
        const double nr = c * r - s * i;
        const double ni = s * r + c * i;
        r = nr;
        i = ni;
        block[j] += o * ni;
    }
    modes.re[k] = r;
    modes.im[k] = i;
}

}  // namespace

void eights_portable(const Modes& modes, std::span<double> block_span) noexcept {
    const std::size_t count = modes.re.size();
    for (std::size_t base = 0; base < block_span.size(); base += MAX_RUN) {
        double* const block = block_span.data() + base;
        const std::size_t m = block_span.size() - base < MAX_RUN ? block_span.size() - base : MAX_RUN;
        std::size_t k = 0;
        // Four modes at a time: four independent chains keep the processor busy.
        for (; k + 4 <= count; k += 4) {
            bool plain = true;
            for (std::size_t q = k; q < k + 4; ++q) plain = plain && modes.inv_s[q] != 0;
            if (plain) {
                recur<4>(modes, k, block, m);
            } else {
                for (std::size_t q = k; q < k + 4; ++q) one(modes, q, block, m);
            }
        }
        for (; k < count; ++k) one(modes, k, block, m);
    }
}

}  // namespace rhombel_core::stream::drums
