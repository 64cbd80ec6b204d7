// The AVX2 mode kernel. Only functions marked with the avx2 target live here, and they
// call nothing but intrinsics, so no AVX2 code can reach the portable path.
#include <immintrin.h>

#include <cstddef>

#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {
namespace {

constexpr std::size_t MAX_RUN = 32;
// Modes stepped side by side: six vectors of four. Each step of a mode waits on its
// previous one (a product, then a difference); six chains side by side keep both the
// multipliers and the adders busy, and the states still fit the sixteen registers.
constexpr std::size_t GROUP = 24;

// One group's modes from its first.
struct Lanes {
    double* re;
    double* im;
    const double* c;
    const double* s;
    const double* out;
    const double* inv_s;
    const double* inv_out;
};

// The sum of one sample's vectors, as a tree.
template <std::size_t Vectors>
__attribute__((target("avx2"), always_inline)) inline __m256d total(const __m256d* y) {
    if constexpr (Vectors == 1) {
        return y[0];
    } else if constexpr (Vectors == 2) {
        return _mm256_add_pd(y[0], y[1]);
    } else if constexpr (Vectors == 3) {
        return _mm256_add_pd(_mm256_add_pd(y[0], y[1]), y[2]);
    } else if constexpr (Vectors == 4) {
        return _mm256_add_pd(_mm256_add_pd(y[0], y[1]), _mm256_add_pd(y[2], y[3]));
    } else if constexpr (Vectors == 5) {
        return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(y[0], y[1]), _mm256_add_pd(y[2], y[3])), y[4]);
    } else {
        return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(y[0], y[1]), _mm256_add_pd(y[2], y[3])),
                             _mm256_add_pd(y[4], y[5]));
    }
}

// Adds one sample's states into acc, with Masked only the lanes set in sums.
template <std::size_t Vectors, bool Masked>
__attribute__((target("avx2"), always_inline)) inline void add_sum(__m256d& acc, const __m256d* state,
                                                                   const double* sums) {
    if constexpr (Masked) {
        __m256d y[Vectors];
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) y[v] = _mm256_and_pd(state[v], _mm256_load_pd(sums + 4 * v));
        acc = _mm256_add_pd(acc, total<Vectors>(y));
    } else {
        acc = _mm256_add_pd(acc, total<Vectors>(state));
    }
}

// Steps `Vectors` groups of four modes through the run by the scaled recurrence, adding
// each sample's sum into acc[j]; the phasors are read from and written back to re and im.
// With Masked, the modes that turn as phasors or step unscaled are left out of the sum
// (the caller steps the first itself and overwrites what this leaves in re and im).
// Inlined with a constant count.
template <std::size_t Vectors, bool Masked>
__attribute__((target("avx2"), always_inline)) inline void recur(const Lanes& l, __m256d* acc, std::size_t m) {
    constexpr std::size_t W = 4 * Vectors;
    // 2 c and c c + s s, read from memory in the loop: the registers hold the states.
    alignas(32) double a[W];
    alignas(32) double b[W];
    alignas(32) double sums[Masked ? W : 1];
    __m256d z[Vectors], p[Vectors];
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
#pragma GCC unroll 6
    for (std::size_t v = 0; v < Vectors; ++v) {
        const __m256d c = _mm256_loadu_pd(l.c + 4 * v), s = _mm256_loadu_pd(l.s + 4 * v);
        const __m256d r = _mm256_loadu_pd(l.re + 4 * v), i = _mm256_loadu_pd(l.im + 4 * v);
        __m256d g = _mm256_loadu_pd(l.out + 4 * v);
        if constexpr (Masked) {
            const __m256d unscaled = _mm256_cmp_pd(_mm256_loadu_pd(l.inv_out + 4 * v), zero, _CMP_EQ_OQ);
            const __m256d turned = _mm256_cmp_pd(_mm256_loadu_pd(l.inv_s + 4 * v), zero, _CMP_EQ_OQ);
            g = _mm256_blendv_pd(g, one, unscaled);
            _mm256_store_pd(sums + 4 * v, _mm256_andnot_pd(_mm256_or_pd(unscaled, turned),
                                                           _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
        }
        // The first sample is one rotation step, as the phasor would take it.
        const __m256d first = _mm256_add_pd(_mm256_mul_pd(s, r), _mm256_mul_pd(c, i));
        z[v] = _mm256_mul_pd(g, first);
        p[v] = _mm256_mul_pd(g, i);
        _mm256_store_pd(a + 4 * v, _mm256_add_pd(c, c));
        _mm256_store_pd(b + 4 * v, _mm256_add_pd(_mm256_mul_pd(c, c), _mm256_mul_pd(s, s)));
    }
    add_sum<Vectors, Masked>(acc[0], z, sums);
    // Two samples a turn, the states trading places: separate products and one difference,
    // the same rounding as the portable path's scalar arithmetic.
    std::size_t j = 1;
    for (; j + 2 <= m; j += 2) {
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) {
            p[v] = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(a + 4 * v), z[v]),
                                 _mm256_mul_pd(_mm256_load_pd(b + 4 * v), p[v]));
        }
        add_sum<Vectors, Masked>(acc[j], p, sums);
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) {
            z[v] = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(a + 4 * v), p[v]),
                                 _mm256_mul_pd(_mm256_load_pd(b + 4 * v), z[v]));
        }
        add_sum<Vectors, Masked>(acc[j + 1], z, sums);
    }
    if (j < m) {
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) {
            const __m256d n = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(a + 4 * v), z[v]),
                                            _mm256_mul_pd(_mm256_load_pd(b + 4 * v), p[v]));
            p[v] = z[v];
            z[v] = n;
        }
        add_sum<Vectors, Masked>(acc[j], z, sums);
    }
    // Back to the phasor: im from the last state, re from the last two.
#pragma GCC unroll 6
    for (std::size_t v = 0; v < Vectors; ++v) {
        __m256d inv = _mm256_loadu_pd(l.inv_out + 4 * v);
        if constexpr (Masked) inv = _mm256_blendv_pd(inv, one, _mm256_cmp_pd(inv, zero, _CMP_EQ_OQ));
        const __m256d last = _mm256_mul_pd(z[v], inv), before = _mm256_mul_pd(p[v], inv);
        const __m256d c = _mm256_loadu_pd(l.c + 4 * v);
        const __m256d back = _mm256_sub_pd(_mm256_mul_pd(c, last), _mm256_mul_pd(_mm256_load_pd(b + 4 * v), before));
        _mm256_storeu_pd(l.re + 4 * v, _mm256_mul_pd(back, _mm256_loadu_pd(l.inv_s + 4 * v)));
        _mm256_storeu_pd(l.im + 4 * v, last);
    }
}

// One group of modes through the run: the recurrence, and the modes that turn as
// phasors stepped by their rotation, sample by sample, their output straight into block.
template <std::size_t Vectors>
__attribute__((target("avx2"), always_inline)) inline void ring(const Lanes& l, __m256d* acc, double* block,
                                                                std::size_t m) {
    constexpr std::size_t W = 4 * Vectors;
    // Any divisor of zero?
    __m256d zeros = _mm256_setzero_pd();
#pragma GCC unroll 6
    for (std::size_t v = 0; v < Vectors; ++v) {
        const __m256d inv_s = _mm256_loadu_pd(l.inv_s + 4 * v), inv_out = _mm256_loadu_pd(l.inv_out + 4 * v);
        zeros = _mm256_or_pd(zeros, _mm256_or_pd(_mm256_cmp_pd(inv_s, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                                 _mm256_cmp_pd(inv_out, _mm256_setzero_pd(), _CMP_EQ_OQ)));
    }
    if (_mm256_testz_pd(zeros, zeros)) {
        recur<Vectors, false>(l, acc, m);
        return;
    }
    double turned_re[W], turned_im[W];
    for (std::size_t q = 0; q < W; ++q) {
        if (l.inv_s[q] != 0) continue;
        const double c = l.c[q], s = l.s[q], o = l.out[q];
        double r = l.re[q], i = l.im[q];
        for (std::size_t j = 0; j < m; ++j) {
            const double nr = c * r - s * i;
            const double ni = s * r + c * i;
            r = nr;
            i = ni;
            block[j] += o * ni;
        }
        turned_re[q] = r;
        turned_im[q] = i;
    }
    recur<Vectors, true>(l, acc, m);
    for (std::size_t q = 0; q < W; ++q) {
        if (l.inv_s[q] != 0) continue;
        l.re[q] = turned_re[q];
        l.im[q] = turned_im[q];
    }
}

// The last `rest` modes, fewer than a group, filled up with modes of zero turn and output
// that step by the recurrence (they stay zero).
template <std::size_t Vectors>
__attribute__((target("avx2"), always_inline)) inline void rest_group(const Lanes& from, std::size_t rest, __m256d* acc,
                                                                      double* block, std::size_t m) {
    constexpr std::size_t W = 4 * Vectors;
    alignas(32) double re[W], im[W], c[W], s[W], out[W], inv_s[W], inv_out[W];
    for (std::size_t q = 0; q < rest; ++q) {
        re[q] = from.re[q];
        im[q] = from.im[q];
        c[q] = from.c[q];
        s[q] = from.s[q];
        out[q] = from.out[q];
        inv_s[q] = from.inv_s[q];
        inv_out[q] = from.inv_out[q];
    }
    for (std::size_t q = rest; q < W; ++q) {
        re[q] = im[q] = c[q] = s[q] = out[q] = 0;
        inv_s[q] = inv_out[q] = 1;
    }
    ring<Vectors>(Lanes{re, im, c, s, out, inv_s, inv_out}, acc, block, m);
    for (std::size_t q = 0; q < rest; ++q) {
        from.re[q] = re[q];
        from.im[q] = im[q];
    }
}

}  // namespace

__attribute__((target("avx2"))) void eights_avx2(const Modes& modes, std::span<double> block_span) noexcept {
    const std::size_t count = modes.re.size();
    const auto at = [&modes](std::size_t k) {
        return Lanes{modes.re.data() + k,  modes.im.data() + k,    modes.c.data() + k,      modes.s.data() + k,
                     modes.out.data() + k, modes.inv_s.data() + k, modes.inv_out.data() + k};
    };

    __m256d acc[MAX_RUN];
    for (std::size_t base = 0; base < block_span.size(); base += MAX_RUN) {
        double* const block = block_span.data() + base;
        const std::size_t m = block_span.size() - base < MAX_RUN ? block_span.size() - base : MAX_RUN;
        for (std::size_t j = 0; j < m; ++j) acc[j] = _mm256_setzero_pd();

        std::size_t k = 0;
        for (; k + GROUP <= count; k += GROUP) ring<GROUP / 4>(at(k), acc, block, m);
        // Fewer than a group left: they run as one group of one to six vectors, the last
        // filled up, so that no mode waits on a chain of its own.
        const std::size_t rest = count - k;
        if (rest > 0) {
            switch ((rest + 3) / 4) {
                case 1: rest_group<1>(at(k), rest, acc, block, m); break;
                case 2: rest_group<2>(at(k), rest, acc, block, m); break;
                case 3: rest_group<3>(at(k), rest, acc, block, m); break;
                case 4: rest_group<4>(at(k), rest, acc, block, m); break;
                case 5: rest_group<5>(at(k), rest, acc, block, m); break;
                default: rest_group<6>(at(k), rest, acc, block, m); break;
            }
        }
        for (std::size_t j = 0; j < m; ++j) {
            const __m128d lo = _mm256_castpd256_pd128(acc[j]);
            const __m128d hi = _mm256_extractf128_pd(acc[j], 1);
            const __m128d pair = _mm_add_pd(lo, hi);
            const __m128d sum = _mm_add_sd(pair, _mm_unpackhi_pd(pair, pair));
            block[j] += _mm_cvtsd_f64(sum);
        }
    }
}

}  // namespace rhombel_core::stream::drums
