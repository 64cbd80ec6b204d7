// The AVX2 and AVX-512 band kernels. Only functions marked with the avx2 target (the
// AVX-512 ones: avx512f, avx512dq and avx512vl besides) live here, and they call nothing
// but intrinsics, so no such code can reach the portable path.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/band_rows.hpp"

namespace rhombel_core::stream::drums {
namespace {

// One biquad section for four bands, in Band::step's order:
// ((((b0 x + b1 x1) + b2 x2) - a1 y1) - a2 y2), each product rounded on its own.
struct Section {
    // Lane i of every vector belongs to band k + i, so the four filters share instructions but
    // never mix values.
    __m256d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

// Advances the four filters by one sample and returns their outputs; the section passed in keeps
// the history for the next call, so samples must come in order.
__attribute__((target("avx2"), always_inline)) inline __m256d step(Section& s, __m256d x) {
    __m256d y = _mm256_add_pd(_mm256_mul_pd(s.b0, x), _mm256_mul_pd(s.b1, s.x1));
    y = _mm256_add_pd(y, _mm256_mul_pd(s.b2, s.x2));
    y = _mm256_sub_pd(y, _mm256_mul_pd(s.a1, s.y1));
    y = _mm256_sub_pd(y, _mm256_mul_pd(s.a2, s.y2));
    // The older sample moves back before the newer one replaces it; the other way round, x2 and y2
    // would repeat x1 and y1.
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Here first is the row of the section's b0: 0 for the first section, 5 for the second. The
// unaligned loads ask no 32-byte alignment of the rows, but k + 4 must not pass the stride.
__attribute__((target("avx2"), always_inline)) inline void load(Section& s, const BandRows& bands, std::size_t first,
                                                                std::size_t k) {
    s.b0 = _mm256_loadu_pd(bands.row(first + 0) + k);
    s.b1 = _mm256_loadu_pd(bands.row(first + 1) + k);
    s.b2 = _mm256_loadu_pd(bands.row(first + 2) + k);
    s.a1 = _mm256_loadu_pd(bands.row(first + 3) + k);
    s.a2 = _mm256_loadu_pd(bands.row(first + 4) + k);
}

// Here first counts from the state rows: BandRows::STATE (11) for the first section, 15 for the
// second, in the order x1, x2, y1, y2 that store_state writes back.
__attribute__((target("avx2"), always_inline)) inline void load_state(Section& s, const BandRows& bands,
                                                                      std::size_t first, std::size_t k) {
    s.x1 = _mm256_loadu_pd(bands.row(first + 0) + k);
    s.x2 = _mm256_loadu_pd(bands.row(first + 1) + k);
    s.y1 = _mm256_loadu_pd(bands.row(first + 2) + k);
    s.y2 = _mm256_loadu_pd(bands.row(first + 3) + k);
}

// Mirror of the state load: the row order has to match it, or the next run would resume with its
// history swapped. Coefficients are left alone, since stepping never changes them.
__attribute__((target("avx2"), always_inline)) inline void store_state(const Section& s, const BandRows& bands,
                                                                       std::size_t first, std::size_t k) {
    _mm256_storeu_pd(bands.row(first + 0) + k, s.x1);
    _mm256_storeu_pd(bands.row(first + 1) + k, s.x2);
    _mm256_storeu_pd(bands.row(first + 2) + k, s.y1);
    _mm256_storeu_pd(bands.row(first + 3) + k, s.y2);
}

// Steps `Vectors` groups of four bands from band k through the run; two groups side by
// side hide the sections' feedback latency. Four samples at a time are turned from
// four bands per vector into four samples per vector for the output rows.
template <int Vectors>
__attribute__((target("avx2"), always_inline)) inline void run(const BandRows& bands, std::size_t k, const double* in,
                                                               double* out, std::size_t m) {
    const std::size_t stride = bands.stride;
    Section first[Vectors], second[Vectors];
    __m256d gain[Vectors];
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        // Each group starts four bands after the one before: with k = 8, group 1 covers bands 12
        // to 15.
        const std::size_t at = k + 4 * static_cast<std::size_t>(v);
        load(first[v], bands, 0, at);
        load(second[v], bands, 5, at);
        gain[v] = _mm256_loadu_pd(bands.row(10) + at);
        load_state(first[v], bands, BandRows::STATE, at);
        load_state(second[v], bands, BandRows::STATE + 4, at);
    }
    // Output goes out in whole blocks of four columns, so m is in effect rounded up: m = 30 writes
    // columns 28 to 31 in its last block. BAND_RUN is itself a multiple of four, so an m within it
    // never spills into the next band's row.
    for (std::size_t j = 0; j < m; j += 4) {
        const std::size_t n = m - j < 4 ? m - j : 4;
        __m256d y[Vectors][4];
        // Only the n real samples go through the filters, so the state ends exactly m samples on,
        // even when the last block is partly filled.
        for (std::size_t f = 0; f < n; ++f) {
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                const __m256d x = _mm256_loadu_pd(in + (j + f) * stride + k + 4 * static_cast<std::size_t>(v));
                // The first section's output feeds the second within the same sample and the gain
                // comes last, outside the feedback, so the stored y1 and y2 are values before the
                // gain.
                y[v][f] = _mm256_mul_pd(step(second[v], step(first[v], x)), gain[v]);
            }
        }
        // The transpose below reads all four vectors, so the missing samples become zeros. That
        // also leaves finite values in the columns past m, which band_sums_avx2 may load.
        for (std::size_t f = n; f < 4; ++f) {
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) y[v][f] = _mm256_setzero_pd();
        }
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) {
            // A 4 x 4 transpose. The unpacks pair samples within each 128-bit half: t0 holds band
            // 0 at samples 0 and 1, then band 2 at samples 0 and 1; t2 holds the same bands at
            // samples 2 and 3. t1 and t3 do this for bands 1 and 3.
            const __m256d t0 = _mm256_unpacklo_pd(y[v][0], y[v][1]);
            const __m256d t1 = _mm256_unpackhi_pd(y[v][0], y[v][1]);
            const __m256d t2 = _mm256_unpacklo_pd(y[v][2], y[v][3]);
            const __m256d t3 = _mm256_unpackhi_pd(y[v][2], y[v][3]);
            double* const row = out + (k + 4 * static_cast<std::size_t>(v)) * BAND_RUN + j;
            // Selector 0x20 joins the two low halves, giving bands 0 and 1; 0x31 joins the high
            // halves, giving bands 2 and 3. Each store is four consecutive samples of one band,
            // with the next band BAND_RUN values further on.
            _mm256_storeu_pd(row, _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_storeu_pd(row + BAND_RUN, _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_storeu_pd(row + 2 * BAND_RUN, _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_storeu_pd(row + 3 * BAND_RUN, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
    }
#pragma GCC unroll 4
    // During the run the state lives only in the local sections; without this write-back the next
    // run would start again from the old history.
    for (int v = 0; v < Vectors; ++v) {
        const std::size_t at = k + 4 * static_cast<std::size_t>(v);
        store_state(first[v], bands, BandRows::STATE, at);
        store_state(second[v], bands, BandRows::STATE + 4, at);
    }
}

// The same for eight bands, with AVX-512.
struct Section8 {
    // Lane i is band k + i, for eight bands from k.
    __m512d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

// Keeps the four-lane step's order of products, sums and differences. Regrouping them would round
// differently and part the results from those of the other kernels.
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline __m512d step(Section8& s, __m512d x) {
    __m512d y = _mm512_add_pd(_mm512_mul_pd(s.b0, x), _mm512_mul_pd(s.b1, s.x1));
    y = _mm512_add_pd(y, _mm512_mul_pd(s.b2, s.x2));
    y = _mm512_sub_pd(y, _mm512_mul_pd(s.a1, s.y1));
    y = _mm512_sub_pd(y, _mm512_mul_pd(s.a2, s.y2));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Reads eight neighbouring bands from each coefficient row, so k + 8 must stay within the stride;
// a remainder of four bands goes to run instead.
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline void load(Section8& s,
                                                                                          const BandRows& bands,
                                                                                          std::size_t first,
                                                                                          std::size_t k) {
    s.b0 = _mm512_loadu_pd(bands.row(first + 0) + k);
    s.b1 = _mm512_loadu_pd(bands.row(first + 1) + k);
    s.b2 = _mm512_loadu_pd(bands.row(first + 2) + k);
    s.a1 = _mm512_loadu_pd(bands.row(first + 3) + k);
    s.a2 = _mm512_loadu_pd(bands.row(first + 4) + k);
}

__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline void load_state(Section8& s,
                                                                                                const BandRows& bands,
                                                                                                std::size_t first,
                                                                                                std::size_t k) {
    s.x1 = _mm512_loadu_pd(bands.row(first + 0) + k);
    s.x2 = _mm512_loadu_pd(bands.row(first + 1) + k);
    s.y1 = _mm512_loadu_pd(bands.row(first + 2) + k);
    s.y2 = _mm512_loadu_pd(bands.row(first + 3) + k);
}

// Writes the eight bands' history to the rows load_state read, where a kernel of either width can
// pick it up in the next run.
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline void store_state(const Section8& s,
                                                                                                 const BandRows& bands,
                                                                                                 std::size_t first,
                                                                                                 std::size_t k) {
    _mm512_storeu_pd(bands.row(first + 0) + k, s.x1);
    _mm512_storeu_pd(bands.row(first + 1) + k, s.x2);
    _mm512_storeu_pd(bands.row(first + 2) + k, s.y1);
    _mm512_storeu_pd(bands.row(first + 3) + k, s.y2);
}

// The low and high four lanes. Here and below, AVX-512's zero-masked forms with every lane
// marked: GCC 12's plain ones start from an undefined vector and leave it warning of it
// inside its own headers.
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline __m256d low_half(__m512d x) {
    // Mask 0xF keeps all four lanes, so nothing is zeroed; index 0 selects lanes 0 to 3.
    return _mm512_maskz_extractf64x4_pd(0xF, x, 0);
}
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline __m256d high_half(__m512d x) {
    // Index 1 selects lanes 4 to 7.
    return _mm512_maskz_extractf64x4_pd(0xF, x, 1);
}

// run() for `Vectors` groups of eight bands.
template <int Vectors>
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), always_inline)) inline void run8(const BandRows& bands,
                                                                                          std::size_t k,
                                                                                          const double* in, double* out,
                                                                                          std::size_t m) {
    const std::size_t stride = bands.stride;
    Section8 first[Vectors], second[Vectors];
    __m512d gain[Vectors];
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        const std::size_t at = k + 8 * static_cast<std::size_t>(v);
        load(first[v], bands, 0, at);
        load(second[v], bands, 5, at);
        gain[v] = _mm512_loadu_pd(bands.row(10) + at);
        load_state(first[v], bands, BandRows::STATE, at);
        load_state(second[v], bands, BandRows::STATE + 4, at);
    }
    // Sample pairs of one band side by side, then each band's four samples: bands 0 and
    // 2 of eight from the even pairs' low lanes, 4 and 6 from their high ones, and so on.
    const __m512i low_bands = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    // Indices 0 to 7 pick from the first operand and 8 to 15 from the second, and the arguments
    // run from the highest lane down. The lanes are thus 4, 5, 12, 13 and then 6, 7, 14, 15: band
    // 4 at samples 0 to 3, then band 6.
    const __m512i high_bands = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    // Blocks stay four samples long although the vectors hold eight bands, so the rounding up of m
    // and the zero fill work as in run.
    for (std::size_t j = 0; j < m; j += 4) {
        const std::size_t n = m - j < 4 ? m - j : 4;
        __m512d y[Vectors][4];
        for (std::size_t f = 0; f < n; ++f) {
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                const __m512d x = _mm512_loadu_pd(in + (j + f) * stride + k + 8 * static_cast<std::size_t>(v));
                y[v][f] = _mm512_mul_pd(step(second[v], step(first[v], x)), gain[v]);
            }
        }
        for (std::size_t f = n; f < 4; ++f) {
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) y[v][f] = _mm512_setzero_pd();
        }
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v) {
            // The unpacks work within 128-bit pairs: even01 holds samples 0 and 1 of bands 0, 2, 4
            // and 6 in turn, odd01 those of bands 1, 3, 5 and 7. The 23 vectors hold samples 2 and
            // 3 likewise.
            const __m512d even01 = _mm512_maskz_unpacklo_pd(0xFF, y[v][0], y[v][1]);
            const __m512d odd01 = _mm512_maskz_unpackhi_pd(0xFF, y[v][0], y[v][1]);
            const __m512d even23 = _mm512_maskz_unpacklo_pd(0xFF, y[v][2], y[v][3]);
            const __m512d odd23 = _mm512_maskz_unpackhi_pd(0xFF, y[v][2], y[v][3]);
            // Each result carries two bands, four samples apiece, named by their numbers: rows02
            // is band 0 in the low half and band 2 in the high half.
            const __m512d rows02 = _mm512_permutex2var_pd(even01, low_bands, even23);
            const __m512d rows46 = _mm512_permutex2var_pd(even01, high_bands, even23);
            const __m512d rows13 = _mm512_permutex2var_pd(odd01, low_bands, odd23);
            const __m512d rows57 = _mm512_permutex2var_pd(odd01, high_bands, odd23);
            double* const row = out + (k + 8 * static_cast<std::size_t>(v)) * BAND_RUN + j;
            // The stores alternate between the even and odd vectors so that the bands land in rows
            // in ascending order.
            _mm256_storeu_pd(row, low_half(rows02));
            _mm256_storeu_pd(row + BAND_RUN, low_half(rows13));
            _mm256_storeu_pd(row + 2 * BAND_RUN, high_half(rows02));
            _mm256_storeu_pd(row + 3 * BAND_RUN, high_half(rows13));
            _mm256_storeu_pd(row + 4 * BAND_RUN, low_half(rows46));
            _mm256_storeu_pd(row + 5 * BAND_RUN, low_half(rows57));
            _mm256_storeu_pd(row + 6 * BAND_RUN, high_half(rows46));
            _mm256_storeu_pd(row + 7 * BAND_RUN, high_half(rows57));
        }
    }
#pragma GCC unroll 4
    // Both sections' state goes back once, after the last sample, as in run.
    for (int v = 0; v < Vectors; ++v) {
        const std::size_t at = k + 8 * static_cast<std::size_t>(v);
        store_state(first[v], bands, BandRows::STATE, at);
        store_state(second[v], bands, BandRows::STATE + 4, at);
    }
}

// The low 64 bits of a * b for four lanes, from three 32 x 32-bit products; b_high
// holds b >> 32.
__attribute__((target("avx2"), always_inline)) inline __m256i times(__m256i a, __m256i b, __m256i b_high) {
    const __m256i low = _mm256_mul_epu32(a, b);
    // The 32-bit multiply ignores the upper half of each lane, so a and b need no masking. A carry
    // out of this sum is harmless, as the shift below discards the upper 32 bits anyway.
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, b_high));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

}  // namespace

__attribute__((target("avx2"))) void draws_avx2(std::uint64_t state, const std::uint64_t* first, std::size_t m,
                                                double* out, std::size_t stride) noexcept {
    // These multipliers and the shifts 30, 27 and 31 below are SplitMix64's output mix; they have
    // to agree with the generator draws_portable uses, or the kernels would produce different
    // noise.
    constexpr std::uint64_t MIX1 = 0xBF58476D1CE4E5B9ull;
    constexpr std::uint64_t MIX2 = 0x94D049BB133111EBull;
    constexpr std::uint64_t g = SplitMix64::GAMMA;
    // The intrinsics take the lanes as signed; std::bit_cast hands them the same bits.
    const __m256i mix1 = _mm256_set1_epi64x(std::bit_cast<long long>(MIX1));
    // The multipliers' upper halves are computed once here, because times takes them ready
    // shifted.
    const __m256i mix1_high = _mm256_set1_epi64x(std::bit_cast<long long>(MIX1 >> 32));
    const __m256i mix2 = _mm256_set1_epi64x(std::bit_cast<long long>(MIX2));
    const __m256i mix2_high = _mm256_set1_epi64x(std::bit_cast<long long>(MIX2 >> 32));
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFFll);
    // A 32-bit integer in the low mantissa of 2^52, and one times 2^32 in that of 2^84:
    // subtracting the powers gives each part exactly, and their sum is the 53-bit value.
    const __m256i exp52 = _mm256_set1_epi64x(0x4330000000000000ll);
    const __m256i exp84 = _mm256_set1_epi64x(0x4530000000000000ll);
    const __m256d two52 = _mm256_set1_pd(0x1.0p52);
    const __m256d two84 = _mm256_set1_pd(0x1.0p84);
    const __m256d scale = _mm256_set1_pd(0x1.0p-53);
    const __m256d two = _mm256_set1_pd(2);
    const __m256d one = _mm256_set1_pd(1);
    // One vector consumes four draws, so every lane moves on by four increments.
    const __m256i step = _mm256_set1_epi64x(std::bit_cast<long long>(4 * g));
    // Arguments run from the highest lane down, so lane 0 gets g. The offsets begin at g, not
    // zero, because the generator adds its increment before mixing.
    const __m256i lanes = _mm256_set_epi64x(std::bit_cast<long long>(4 * g), std::bit_cast<long long>(3 * g),
                                            std::bit_cast<long long>(2 * g), std::bit_cast<long long>(g));
    for (std::size_t j = 0; j < m; ++j) {
        // Jumps straight to the row's first draw: with first[j] = 10 the lanes hold state + 11g to
        // state + 14g, which are draws 10 to 13. Overflow wraps modulo 2^64, just as the
        // generator's own counter does.
        __m256i s = _mm256_add_epi64(_mm256_set1_epi64x(std::bit_cast<long long>(state + first[j] * g)), lanes);
        double* const row = out + j * stride;
        // Every pass stores four values, so a stride that is not a multiple of four would write
        // past the row.
        for (std::size_t i = 0; i < stride; i += 4) {
            __m256i z = _mm256_xor_si256(s, _mm256_srli_epi64(s, 30));
            z = times(z, mix1, mix1_high);
            z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 27));
            z = times(z, mix2, mix2_high);
            z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
            // Keeps the top 53 bits, as many as a double's significand holds, so the conversion
            // below loses nothing.
            const __m256i v = _mm256_srli_epi64(z, 11);
            const __m256d low =
                _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(v, low32), exp52)), two52);
            const __m256d high =
                _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v, 32), exp84)), two84);
            // Scaling by 2^-53 only changes the exponent, so u lies in [0, 1) without rounding.
            const __m256d u = _mm256_mul_pd(_mm256_add_pd(high, low), scale);
            // Maps [0, 1) to [-1, 1): v = 0 gives -1, v = 2^52 gives u = 0.5 and so 0, and the
            // largest v gives 1 - 2^-52.
            _mm256_storeu_pd(row + i, _mm256_sub_pd(_mm256_mul_pd(two, u), one));
            s = _mm256_add_epi64(s, step);
        }
    }
}

__attribute__((target("avx2,avx512f,avx512dq,avx512vl"))) void draws_avx512(std::uint64_t state,
                                                                            const std::uint64_t* first, std::size_t m,
                                                                            double* out, std::size_t stride) noexcept {
    constexpr std::uint64_t g = SplitMix64::GAMMA;
    const __m512i mix1 = _mm512_set1_epi64(std::bit_cast<long long>(0xBF58476D1CE4E5B9ull));
    const __m512i mix2 = _mm512_set1_epi64(std::bit_cast<long long>(0x94D049BB133111EBull));
    const __m512d scale = _mm512_set1_pd(0x1.0p-53);
    const __m512d two = _mm512_set1_pd(2);
    const __m512d one = _mm512_set1_pd(1);
    // Eight draws per vector, hence eight increments per pass.
    const __m512i step = _mm512_set1_epi64(std::bit_cast<long long>(8 * g));
    const __m512i lanes = _mm512_set_epi64(std::bit_cast<long long>(8 * g), std::bit_cast<long long>(7 * g),
                                           std::bit_cast<long long>(6 * g), std::bit_cast<long long>(5 * g),
                                           std::bit_cast<long long>(4 * g), std::bit_cast<long long>(3 * g),
                                           std::bit_cast<long long>(2 * g), std::bit_cast<long long>(g));
    // Eight draws a vector; a row of four more takes the lower half of one.
    for (std::size_t j = 0; j < m; ++j) {
        // Lane i starts at draw first[j] + i, and each row is placed afresh, whatever the previous
        // row consumed.
        __m512i s = _mm512_add_epi64(_mm512_set1_epi64(std::bit_cast<long long>(state + first[j] * g)), lanes);
        double* const row = out + j * stride;
        for (std::size_t i = 0; i < stride; i += 8) {
            __m512i z = _mm512_xor_si512(s, _mm512_maskz_srli_epi64(0xFF, s, 30));
            // Yields the low 64 bits of each product directly, the value that times assembles from
            // three multiplies.
            z = _mm512_mullo_epi64(z, mix1);
            z = _mm512_xor_si512(z, _mm512_maskz_srli_epi64(0xFF, z, 27));
            z = _mm512_mullo_epi64(z, mix2);
            z = _mm512_xor_si512(z, _mm512_maskz_srli_epi64(0xFF, z, 31));
            // 53 bits: the conversion is exact.
            const __m512d u = _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_maskz_srli_epi64(0xFF, z, 11)), scale);
            const __m512d v = _mm512_sub_pd(_mm512_mul_pd(two, u), one);
            // With stride 12 the first pass stores eight values and the second, at i = 8, only
            // four. A full store there would run into the next row, or past the buffer on the last
            // one.
            if (i + 8 <= stride) {
                _mm512_storeu_pd(row + i, v);
            } else {
                // The four draws in the upper lanes are dropped; no later row misses them, since
                // each computes its own starting state.
                _mm256_storeu_pd(row + i, low_half(v));
            }
            s = _mm512_add_epi64(s, step);
        }
    }
}

__attribute__((target("avx2"))) void band_rows_avx2(const BandRows& bands, const double* in, double* out,
                                                    std::size_t m) noexcept {
    std::size_t k = 0;
    // Pairs of groups first, then a single one: stride 12 runs bands 0 to 7 together and 8 to 11
    // alone. As the stride is a multiple of four, no band is left over.
    for (; k + 8 <= bands.stride; k += 8) run<2>(bands, k, in, out, m);
    if (k + 4 <= bands.stride) run<1>(bands, k, in, out, m);
}

__attribute__((target("avx2,avx512f,avx512dq,avx512vl"))) void band_rows_avx512(const BandRows& bands, const double* in,
                                                                                double* out, std::size_t m) noexcept {
    std::size_t k = 0;
    // The widest groups go first: stride 28 takes bands 0 to 15 here, 16 to 23 in a single group
    // of eight, and 24 to 27 in the four-band kernel.
    for (; k + 16 <= bands.stride; k += 16) run8<2>(bands, k, in, out, m);
    if (k + 8 <= bands.stride) {
        run8<1>(bands, k, in, out, m);
        // Moves past the eight bands just done; otherwise the check below would step the first
        // four of them a second time and advance their state twice.
        k += 8;
    }
    if (k + 4 <= bands.stride) run<1>(bands, k, in, out, m);
}

// Four samples per vector, two vectors side by side; the sums run band by band in the
// voice's order, so each sample's sum is the scalar one.
__attribute__((target("avx2"))) void band_sums_avx2(const BandSums& sums, double* x, std::size_t m) noexcept {
    // Whole blocks of eight samples are read and written whatever m is: m = 10 writes x[0] to
    // x[15]. This is why the arrays must hold BAND_RUN values, and only the first m results count.
    for (std::size_t j = 0; j < m; j += 8) {
        __m256d a = _mm256_loadu_pd(sums.block + j);
        __m256d b = _mm256_loadu_pd(sums.block + j + 4);
        for (std::size_t k = 0; k < sums.dense; ++k) {
            const double* const o = sums.out + k * BAND_RUN + j;
            const double* const l = sums.level + k * BAND_RUN + j;
            // a and b hold different samples, not partial sums of one sample, so each lane still
            // adds its bands one after another, starting from block.
            a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(o), _mm256_loadu_pd(l)));
            b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_loadu_pd(o + 4), _mm256_loadu_pd(l + 4)));
        }
        // Without wires neither amp nor wire_level is read.
        if (sums.has_wires) {
            __m256d buzz_a = _mm256_setzero_pd();
            __m256d buzz_b = _mm256_setzero_pd();
            for (std::size_t w = 0; w < sums.wires; ++w) {
                const __m256d amp = _mm256_set1_pd(sums.amp[w]);
                // The wire bands' rows follow the dense ones: with 10 dense bands, wire 2 is row
                // 12.
                const double* const o = sums.out + (sums.dense + w) * BAND_RUN + j;
                buzz_a = _mm256_add_pd(buzz_a, _mm256_mul_pd(amp, _mm256_loadu_pd(o)));
                buzz_b = _mm256_add_pd(buzz_b, _mm256_mul_pd(amp, _mm256_loadu_pd(o + 4)));
            }
            const __m256d gain = _mm256_set1_pd(sums.wire_gain);
            // Level times buzz comes first and the gain after, the grouping band_sums_portable
            // uses; multiplying level by gain first could round to another value.
            a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(sums.wire_level + j), buzz_a), gain));
            b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(sums.wire_level + j + 4), buzz_b), gain));
        }
        _mm256_storeu_pd(x + j, a);
        _mm256_storeu_pd(x + j + 4, b);
    }
}

}  // namespace rhombel_core::stream::drums
