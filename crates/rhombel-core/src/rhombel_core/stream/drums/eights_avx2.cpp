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

// Steps `Vectors` groups of four modes through the run by the recurrence, adding each
// sample's sum into acc[j]; the states are read from and written back to next and now.
// Inlined with a constant count.
template <std::size_t Vectors>
__attribute__((target("avx2"), always_inline)) inline void recur(double* next, double* now, const double* a,
                                                                 const double* b, __m256d* acc, std::size_t m) {
    __m256d z[Vectors], p[Vectors];
#pragma GCC unroll 6
    for (std::size_t v = 0; v < Vectors; ++v) {
        z[v] = _mm256_loadu_pd(next + 4 * v);
        p[v] = _mm256_loadu_pd(now + 4 * v);
    }
    // Two samples a turn, the states trading places: separate products and one difference,
    // the same rounding as the portable path's scalar arithmetic. a and b are read from
    // memory in the loop: the registers hold the states.
    std::size_t j = 0;
    for (; j + 2 <= m; j += 2) {
        acc[j] = _mm256_add_pd(acc[j], total<Vectors>(z));
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) {
            p[v] = _mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(a + 4 * v), z[v]),
                                 _mm256_mul_pd(_mm256_loadu_pd(b + 4 * v), p[v]));
        }
        acc[j + 1] = _mm256_add_pd(acc[j + 1], total<Vectors>(p));
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) {
            z[v] = _mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(a + 4 * v), p[v]),
                                 _mm256_mul_pd(_mm256_loadu_pd(b + 4 * v), z[v]));
        }
    }
    if (j < m) {
        acc[j] = _mm256_add_pd(acc[j], total<Vectors>(z));
#pragma GCC unroll 6
        for (std::size_t v = 0; v < Vectors; ++v) {
            const __m256d n = _mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(a + 4 * v), z[v]),
                                            _mm256_mul_pd(_mm256_loadu_pd(b + 4 * v), p[v]));
            p[v] = z[v];
            z[v] = n;
        }
    }
#pragma GCC unroll 6
    for (std::size_t v = 0; v < Vectors; ++v) {
        _mm256_storeu_pd(next + 4 * v, z[v]);
        _mm256_storeu_pd(now + 4 * v, p[v]);
    }
}

}  // namespace

__attribute__((target("avx2"))) void eights_avx2(const Modes& modes, std::span<double> block_span) noexcept {
    const std::size_t count = modes.next.size();
    double* const next = modes.next.data();
    double* const now = modes.now.data();
    const double* const a = modes.a.data();
    const double* const b = modes.b.data();

    __m256d acc[MAX_RUN];
    for (std::size_t base = 0; base < block_span.size(); base += MAX_RUN) {
        double* const block = block_span.data() + base;
        const std::size_t m = block_span.size() - base < MAX_RUN ? block_span.size() - base : MAX_RUN;
        for (std::size_t j = 0; j < m; ++j) acc[j] = _mm256_setzero_pd();

        std::size_t k = 0;
        for (; k + GROUP <= count; k += GROUP) recur<GROUP / 4>(next + k, now + k, a + k, b + k, acc, m);
        // Fewer than a group left: they run as one group of one to five vectors.
        switch ((count - k) / 4) {
            case 0: break;
            case 1: recur<1>(next + k, now + k, a + k, b + k, acc, m); break;
            case 2: recur<2>(next + k, now + k, a + k, b + k, acc, m); break;
            case 3: recur<3>(next + k, now + k, a + k, b + k, acc, m); break;
            case 4: recur<4>(next + k, now + k, a + k, b + k, acc, m); break;
            default: recur<5>(next + k, now + k, a + k, b + k, acc, m); break;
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
