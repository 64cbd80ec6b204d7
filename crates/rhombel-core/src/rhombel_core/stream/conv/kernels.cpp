#include "rhombel_core/stream/conv/kernels.hpp"

#include <algorithm>

#include <immintrin.h>

#include "rhombel_core/cpu.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::stream::conv {
namespace {

// One bin, in the order both vector kernels use: the real part as ar*br + (-(ai*bi)),
// which is bit for bit ar*br - ai*bi.
inline void mac_one(float* c, const float* a, const float* b) noexcept {
    const float re = a[0] * b[0] - a[1] * b[1];
    const float im = a[0] * b[1] + a[1] * b[0];
    c[0] = c[0] + re;
    c[1] = c[1] + im;
}

// Adds the eight lane sums in the fixed order both dot kernels share.
inline float reduce8(const float* s) noexcept {
    return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
}

std::size_t shortest(std::size_t a, std::size_t b, std::size_t c) noexcept { return std::min(a, std::min(b, c)); }

}  // namespace

__attribute__((target("avx2"))) void mac_avx2(std::span<Bin> acc, std::span<const Bin> a,
                                              std::span<const Bin> b) noexcept {
    const std::size_t n = shortest(acc.size(), a.size(), b.size());
    float* pc = reinterpret_cast<float*>(acc.data());
    const float* pa = reinterpret_cast<const float*>(a.data());
    const float* pb = reinterpret_cast<const float*>(b.data());
    const __m256 neg_even = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256 va = _mm256_loadu_ps(pa + 2 * k);
        const __m256 vb = _mm256_loadu_ps(pb + 2 * k);
        const __m256 are = _mm256_moveldup_ps(va);                           // ar ar
        const __m256 aim = _mm256_movehdup_ps(va);                           // ai ai
        const __m256 bsw = _mm256_permute_ps(vb, 0xB1);                      // bi br
        const __m256 t1 = _mm256_mul_ps(are, vb);                            // ar*br ar*bi
        const __m256 t2 = _mm256_xor_ps(_mm256_mul_ps(aim, bsw), neg_even);  // -ai*bi ai*br
        const __m256 prod = _mm256_add_ps(t1, t2);
        _mm256_storeu_ps(pc + 2 * k, _mm256_add_ps(_mm256_loadu_ps(pc + 2 * k), prod));
    }
    for (; k < n; ++k) mac_one(pc + 2 * k, pa + 2 * k, pb + 2 * k);
}

void mac_portable(std::span<Bin> acc, std::span<const Bin> a, std::span<const Bin> b) noexcept {
    const std::size_t n = shortest(acc.size(), a.size(), b.size());
    float* pc = reinterpret_cast<float*>(acc.data());
    const float* pa = reinterpret_cast<const float*>(a.data());
    const float* pb = reinterpret_cast<const float*>(b.data());
    const __m128 neg_even = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t at = 2 * k + 4 * half;
            const __m128 va = _mm_loadu_ps(pa + at);
            const __m128 vb = _mm_loadu_ps(pb + at);
            const __m128 are = _mm_shuffle_ps(va, va, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 aim = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 bsw = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));
            const __m128 t1 = _mm_mul_ps(are, vb);
            const __m128 t2 = _mm_xor_ps(_mm_mul_ps(aim, bsw), neg_even);
            _mm_storeu_ps(pc + at, _mm_add_ps(_mm_loadu_ps(pc + at), _mm_add_ps(t1, t2)));
        }
    }
    for (; k < n; ++k) mac_one(pc + 2 * k, pa + 2 * k, pb + 2 * k);
}

__attribute__((target("avx2"))) float dot_avx2(const float* a, const float* b, std::size_t n) noexcept {
    if (n % 32 != 0) abort_with("dot product length is not a multiple of 32");
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    for (std::size_t j = 0; j < n; j += 32) {
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_loadu_ps(a + j + 8), _mm256_loadu_ps(b + j + 8)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(_mm256_loadu_ps(a + j + 16), _mm256_loadu_ps(b + j + 16)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(_mm256_loadu_ps(a + j + 24), _mm256_loadu_ps(b + j + 24)));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    return reduce8(lanes);
}

float dot_portable(const float* a, const float* b, std::size_t n) noexcept {
    if (n % 32 != 0) abort_with("dot product length is not a multiple of 32");
    // Eight 128-bit sums: sK[0] holds lanes 0-3 and sK[1] lanes 4-7 of the AVX2 kernel's sK.
    __m128 s[4][2];
    for (auto& pair : s) pair[0] = pair[1] = _mm_setzero_ps();
    for (std::size_t j = 0; j < n; j += 32) {
        for (std::size_t q = 0; q < 4; ++q) {
            for (std::size_t h = 0; h < 2; ++h) {
                const std::size_t at = j + 8 * q + 4 * h;
                s[q][h] = _mm_add_ps(s[q][h], _mm_mul_ps(_mm_loadu_ps(a + at), _mm_loadu_ps(b + at)));
            }
        }
    }
    alignas(16) float lanes[8];
    for (std::size_t h = 0; h < 2; ++h)
        _mm_store_ps(lanes + 4 * h, _mm_add_ps(_mm_add_ps(s[0][h], s[1][h]), _mm_add_ps(s[2][h], s[3][h])));
    return reduce8(lanes);
}

Kernels Kernels::chosen() noexcept {
    if (cpu::has_avx2()) return Kernels{&mac_avx2, &dot_avx2};
    return Kernels{&mac_portable, &dot_portable};
}

}  // namespace rhombel_core::stream::conv
