// The AVX2 mode kernel. Only functions marked with the avx2 target live here, and they
// call nothing but intrinsics, so no AVX2 code can reach the portable path.
#include <immintrin.h>

#include <cstddef>

#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {
namespace {

constexpr std::size_t MAX_RUN = 32;

// Steps `vectors` groups of four modes through the run, adding each sample's products
// out * im' into acc[j]. Inlined into the kernel with a constant count.
template <std::size_t Vectors>
__attribute__((target("avx2"), always_inline)) inline void ring(double* re, double* im,
                                                                const std::pair<double, double>* rot, const double* out,
                                                                __m256d* acc, std::size_t m) {
    // The rotations split into cosines and sines for the vector loads.
    alignas(32) double c[4 * Vectors];
    alignas(32) double s[4 * Vectors];
    for (std::size_t q = 0; q < 4 * Vectors; ++q) {
        c[q] = rot[q].first;
        s[q] = rot[q].second;
    }
    __m256d r[Vectors], i[Vectors], vc[Vectors], vs[Vectors], vo[Vectors];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v) {
        r[v] = _mm256_loadu_pd(re + 4 * v);
        i[v] = _mm256_loadu_pd(im + 4 * v);
        vc[v] = _mm256_loadu_pd(c + 4 * v);
        vs[v] = _mm256_loadu_pd(s + 4 * v);
        vo[v] = _mm256_loadu_pd(out + 4 * v);
    }
    for (std::size_t j = 0; j < m; ++j) {
        __m256d y[Vectors];
#pragma GCC unroll 4
        for (std::size_t v = 0; v < Vectors; ++v) {
            // Separate products and one sum or difference: the same rounding as the
            // portable path's scalar arithmetic.
            const __m256d nr = _mm256_sub_pd(_mm256_mul_pd(vc[v], r[v]), _mm256_mul_pd(vs[v], i[v]));
            const __m256d ni = _mm256_add_pd(_mm256_mul_pd(vs[v], r[v]), _mm256_mul_pd(vc[v], i[v]));
            r[v] = nr;
            i[v] = ni;
            y[v] = _mm256_mul_pd(vo[v], ni);
        }
        // A tree keeps the chain of sums short.
        if constexpr (Vectors == 4) {
            acc[j] = _mm256_add_pd(acc[j], _mm256_add_pd(_mm256_add_pd(y[0], y[1]), _mm256_add_pd(y[2], y[3])));
        } else if constexpr (Vectors == 3) {
            acc[j] = _mm256_add_pd(acc[j], _mm256_add_pd(_mm256_add_pd(y[0], y[1]), y[2]));
        } else if constexpr (Vectors == 2) {
            acc[j] = _mm256_add_pd(acc[j], _mm256_add_pd(y[0], y[1]));
        } else {
            acc[j] = _mm256_add_pd(acc[j], y[0]);
        }
    }
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v) {
        _mm256_storeu_pd(re + 4 * v, r[v]);
        _mm256_storeu_pd(im + 4 * v, i[v]);
    }
}

}  // namespace

__attribute__((target("avx2"))) void eights_avx2(std::span<double> re_span, std::span<double> im_span,
                                                 std::span<const std::pair<double, double>> turn,
                                                 std::span<const double> out_span,
                                                 std::span<double> block_span) noexcept {
    double* const re = re_span.data();
    double* const im = im_span.data();
    const double* const out = out_span.data();
    const std::pair<double, double>* const rot = turn.data();
    const std::size_t count = re_span.size();

    __m256d acc[MAX_RUN];
    for (std::size_t base = 0; base < block_span.size(); base += MAX_RUN) {
        double* const block = block_span.data() + base;
        const std::size_t m = block_span.size() - base < MAX_RUN ? block_span.size() - base : MAX_RUN;
        for (std::size_t j = 0; j < m; ++j) acc[j] = _mm256_setzero_pd();

        std::size_t k = 0;
        for (; k + 16 <= count; k += 16) {
            ring<4>(re + k, im + k, rot + k, out + k, acc, m);
        }
        // Fewer than sixteen modes left: they run as one group of one to four vectors,
        // the last filled up with modes of zero turn and output, so that no mode waits
        // on a chain of its own.
        const std::size_t rest = count - k;
        if (rest > 0) {
            alignas(32) double rest_re[16] = {}, rest_im[16] = {}, rest_out[16] = {};
            std::pair<double, double> rest_rot[16] = {};
            for (std::size_t q = 0; q < rest; ++q) {
                rest_re[q] = re[k + q];
                rest_im[q] = im[k + q];
                rest_rot[q] = rot[k + q];
                rest_out[q] = out[k + q];
            }
            switch ((rest + 3) / 4) {
                case 1: ring<1>(rest_re, rest_im, rest_rot, rest_out, acc, m); break;
                case 2: ring<2>(rest_re, rest_im, rest_rot, rest_out, acc, m); break;
                case 3: ring<3>(rest_re, rest_im, rest_rot, rest_out, acc, m); break;
                default: ring<4>(rest_re, rest_im, rest_rot, rest_out, acc, m); break;
            }
            for (std::size_t q = 0; q < rest; ++q) {
                re[k + q] = rest_re[q];
                im[k + q] = rest_im[q];
            }
        }
        for (std::size_t j = 0; j < m; ++j) {
            const __m128d lo = _mm256_castpd256_pd128(acc[j]);
            const __m128d hi = _mm256_extractf128_pd(acc[j], 1);
            const __m128d pair = _mm_add_pd(lo, hi);
            const __m128d total = _mm_add_sd(pair, _mm_unpackhi_pd(pair, pair));
            block[j] += _mm_cvtsd_f64(total);
        }
    }
}

}  // namespace rhombel_core::stream::drums
