// The AVX-512 mode kernel: eights_avx2's arithmetic eight modes to a vector, with the
// thirty-two registers AVX-512 gives. Only functions marked with the avx512 target live
// here, and they call nothing but intrinsics, so no such code can reach another path.
#include <immintrin.h>

#include <cstddef>

#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {
namespace {

constexpr std::size_t MAX_RUN = 32;
// Modes stepped side by side: eight vectors of eight. Each step of a mode waits on its
// previous one (a product, then a difference); eight chains keep the multipliers and the
// adders busy, and their states take half of the registers.
constexpr std::size_t VECTORS = 8;
constexpr std::size_t GROUP = 8 * VECTORS;

// The sum of one sample's vectors, as a tree.
template <std::size_t Vectors>
__attribute__((target("avx512f"), always_inline)) inline __m512d total(const __m512d* y) {
    if constexpr (Vectors == 1) {
        return y[0];
    } else {
        return _mm512_add_pd(total<Vectors / 2>(y), total<Vectors - Vectors / 2>(y + Vectors / 2));
    }
}

// One step of the recurrence, a x - b y: two products and a difference, no fused product.
__attribute__((target("avx512f"), always_inline)) inline __m512d step(__m512d a, __m512d x, __m512d b, __m512d y) {
    return _mm512_sub_pd(_mm512_mul_pd(a, x), _mm512_mul_pd(b, y));
}

// The sum of a vector's eight lanes.
__attribute__((target("avx512f"), always_inline)) inline double sum(__m512d x) {
    // The zero-masked extractions: the plain ones leave GCC 12 warning of an undefined
    // vector inside its own headers.
    const __m256d quad =
        _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xF, x, 0), _mm512_maskz_extractf64x4_pd(0xF, x, 1));
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(quad), _mm256_extractf128_pd(quad, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// Steps `Vectors` vectors of eight modes through the run by the recurrence, adding each
// sample's sum into acc[j]; the states are read from and written back to next and now.
// Inlined with a constant count.
template <std::size_t Vectors>
__attribute__((target("avx512f"), always_inline)) inline void recur(double* next, double* now, const double* a,
                                                                    const double* b, __m512d* acc, std::size_t m) {
    __m512d z[Vectors], p[Vectors];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < Vectors; ++v) {
        z[v] = _mm512_loadu_pd(next + 8 * v);
        p[v] = _mm512_loadu_pd(now + 8 * v);
    }
    // Two samples a turn, the states trading places: separate products and one difference,
    // the same rounding as the other paths. a and b are read from memory in the loop: the
    // registers hold the states.
    std::size_t j = 0;
    for (; j + 2 <= m; j += 2) {
        acc[j] = _mm512_add_pd(acc[j], total<Vectors>(z));
#pragma GCC unroll 8
        for (std::size_t v = 0; v < Vectors; ++v) {
            p[v] = step(_mm512_loadu_pd(a + 8 * v), z[v], _mm512_loadu_pd(b + 8 * v), p[v]);
        }
        acc[j + 1] = _mm512_add_pd(acc[j + 1], total<Vectors>(p));
#pragma GCC unroll 8
        for (std::size_t v = 0; v < Vectors; ++v) {
            z[v] = step(_mm512_loadu_pd(a + 8 * v), p[v], _mm512_loadu_pd(b + 8 * v), z[v]);
        }
    }
    if (j < m) {
        acc[j] = _mm512_add_pd(acc[j], total<Vectors>(z));
#pragma GCC unroll 8
        for (std::size_t v = 0; v < Vectors; ++v) {
            const __m512d n = step(_mm512_loadu_pd(a + 8 * v), z[v], _mm512_loadu_pd(b + 8 * v), p[v]);
            p[v] = z[v];
            z[v] = n;
        }
    }
#pragma GCC unroll 8
    for (std::size_t v = 0; v < Vectors; ++v) {
        _mm512_storeu_pd(next + 8 * v, z[v]);
        _mm512_storeu_pd(now + 8 * v, p[v]);
    }
}

}  // namespace

__attribute__((target("avx512f"))) void eights_avx512(const Modes& modes, std::span<double> block_span) noexcept {
    const std::size_t count = modes.next.size();
    double* const next = modes.next.data();
    double* const now = modes.now.data();
    const double* const a = modes.a.data();
    const double* const b = modes.b.data();

    __m512d acc[MAX_RUN];
    for (std::size_t base = 0; base < block_span.size(); base += MAX_RUN) {
        double* const block = block_span.data() + base;
        const std::size_t m = block_span.size() - base < MAX_RUN ? block_span.size() - base : MAX_RUN;
        for (std::size_t j = 0; j < m; ++j) acc[j] = _mm512_setzero_pd();

        std::size_t k = 0;
        for (; k + GROUP <= count; k += GROUP) recur<VECTORS>(next + k, now + k, a + k, b + k, acc, m);
        // Fewer than a group left: they run as one group of one to seven vectors.
        switch ((count - k) / 8) {
            case 0: break;
            case 1: recur<1>(next + k, now + k, a + k, b + k, acc, m); break;
            case 2: recur<2>(next + k, now + k, a + k, b + k, acc, m); break;
            case 3: recur<3>(next + k, now + k, a + k, b + k, acc, m); break;
            case 4: recur<4>(next + k, now + k, a + k, b + k, acc, m); break;
            case 5: recur<5>(next + k, now + k, a + k, b + k, acc, m); break;
            case 6: recur<6>(next + k, now + k, a + k, b + k, acc, m); break;
            default: recur<7>(next + k, now + k, a + k, b + k, acc, m); break;
        }
        for (std::size_t j = 0; j < m; ++j) block[j] += sum(acc[j]);
    }
}

}  // namespace rhombel_core::stream::drums
