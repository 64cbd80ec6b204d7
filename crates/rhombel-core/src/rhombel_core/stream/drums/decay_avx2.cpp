// The AVX2 decay kernel. Only functions marked with the avx2 target live here, and they
// call nothing but intrinsics, so no AVX2 code can reach the portable path.
#include <immintrin.h>

#include <array>
#include <cstddef>

#include "rhombel_core/stream/drums/band_rows.hpp"
#include "rhombel_core/stream/drums/decay.hpp"

namespace rhombel_core::stream::drums {
namespace {

// Four samples of four bands from sample j on: the levels (one vector a sample), then the
// bands' rows (the first `real` of them written; all four when Full). l steps on by
// `steps` products, four or, at a run's end inside its last four samples, fewer.
template <bool Full>
__attribute__((target("avx2"), always_inline)) inline void quad(__m256d& l, __m256d c, double* rows, std::size_t j,
                                                                std::size_t real, std::size_t steps = 4) {
    const __m256d v0 = l, v1 = _mm256_mul_pd(v0, c), v2 = _mm256_mul_pd(v1, c), v3 = _mm256_mul_pd(v2, c);
    l = steps == 4 ? _mm256_mul_pd(v3, c) : steps == 3 ? v3 : steps == 2 ? v2 : v1;
    const __m256d t0 = _mm256_unpacklo_pd(v0, v1), t1 = _mm256_unpackhi_pd(v0, v1);
    const __m256d t2 = _mm256_unpacklo_pd(v2, v3), t3 = _mm256_unpackhi_pd(v2, v3);
    _mm256_storeu_pd(rows + j, _mm256_permute2f128_pd(t0, t2, 0x20));
    if (Full || real > 1) _mm256_storeu_pd(rows + BAND_RUN + j, _mm256_permute2f128_pd(t1, t3, 0x20));
    if (Full || real > 2) _mm256_storeu_pd(rows + 2 * BAND_RUN + j, _mm256_permute2f128_pd(t0, t2, 0x31));
    if (Full || real > 3) _mm256_storeu_pd(rows + 3 * BAND_RUN + j, _mm256_permute2f128_pd(t1, t3, 0x31));
}

// V vectors of four bands side by side over m samples, V chains of products at once: one
// waits on itself as long as all of them take. The bands' rows follow each other. With
// `rest` not 0 the last vector holds only that many bands, filled up with zero levels,
// and writes only their rows.
template <std::size_t V>
__attribute__((target("avx2"), always_inline)) inline void vectors(double* level, const double* keep, double* rows,
                                                                   std::size_t m, std::size_t rest) {
    constexpr std::size_t LAST = V - 1;
    __m256d l[V], c[V];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < LAST; ++g) {
        l[g] = _mm256_loadu_pd(level + 4 * g);
        c[g] = _mm256_loadu_pd(keep + 4 * g);
    }
    alignas(32) std::array<double, 4> from{}, by{};
    const std::size_t last_bands = rest == 0 ? 4 : rest;
    for (std::size_t i = 0; i < last_bands; ++i) {
        from[i] = level[4 * LAST + i];
        by[i] = keep[4 * LAST + i];
    }
    l[LAST] = _mm256_load_pd(from.data());
    c[LAST] = _mm256_load_pd(by.data());
    double* const last_rows = rows + 4 * LAST * BAND_RUN;
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < LAST; ++g) quad<true>(l[g], c[g], rows + 4 * g * BAND_RUN, j, 4);
        quad<false>(l[LAST], c[LAST], last_rows, j, last_bands);
    }
    if (j < m) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < LAST; ++g) quad<true>(l[g], c[g], rows + 4 * g * BAND_RUN, j, 4, m - j);
        quad<false>(l[LAST], c[LAST], last_rows, j, last_bands, m - j);
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < LAST; ++g) _mm256_storeu_pd(level + 4 * g, l[g]);
    _mm256_store_pd(from.data(), l[LAST]);
    for (std::size_t i = 0; i < last_bands; ++i) level[4 * LAST + i] = from[i];
}

}  // namespace

__attribute__((target("avx2"))) void decay_avx2(double* level, const double* keep, double* rows, std::size_t bands,
                                                std::size_t m) noexcept {
    // The vectors (the last perhaps not full) in groups of as nearly equal size as six at
    // most allow.
    std::size_t left = (bands + 3) / 4;
    const std::size_t groups = (left + 5) / 6;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t size = (left + groups - 1 - g) / (groups - g);
        const std::size_t rest = g + 1 == groups ? bands % 4 : 0;
        switch (size) {
            case 6: vectors<6>(level, keep, rows, m, rest); break;
            case 5: vectors<5>(level, keep, rows, m, rest); break;
            case 4: vectors<4>(level, keep, rows, m, rest); break;
            case 3: vectors<3>(level, keep, rows, m, rest); break;
            case 2: vectors<2>(level, keep, rows, m, rest); break;
            default: vectors<1>(level, keep, rows, m, rest); break;
        }
        left -= size;
        level += 4 * size;
        keep += 4 * size;
        rows += 4 * size * BAND_RUN;
    }
}

}  // namespace rhombel_core::stream::drums
