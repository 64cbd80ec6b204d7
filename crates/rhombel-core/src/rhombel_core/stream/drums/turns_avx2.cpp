// The AVX2 turns kernel. Only functions marked with the avx2 target live here, and they
// call nothing but intrinsics, so no AVX2 code can reach the portable path.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <numbers>

#include "rhombel_core/stream/drums/cos_sin.hpp"
#include "rhombel_core/stream/drums/eights.hpp"
#include "rhombel_core/stream/drums/turns.hpp"

namespace rhombel_core::stream::drums {
namespace {

using namespace fdlibm;

__attribute__((target("avx2"), always_inline)) inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
__attribute__((target("avx2"), always_inline)) inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
__attribute__((target("avx2"), always_inline)) inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
__attribute__((target("avx2"), always_inline)) inline __m256d set(double v) { return _mm256_set1_pd(v); }

// Four modes' turns (c, s) and 1 / s from their frequencies and decays, lane by lane in
// the portable arithmetic.
__attribute__((target("avx2"), always_inline)) inline void four(__m256d hz, __m256d keep, double factor, double fs,
                                                                __m256d& turn_c, __m256d& turn_s, __m256d& inv_s) {
    // The angle, capped (a NaN too).
    const __m256d max = set(MAX_TURN);
    __m256d theta = _mm256_div_pd(mul(mul(mul(set(factor), hz), set(2.0)), set(std::numbers::pi)), set(fs));
    theta = _mm256_blendv_pd(max, theta, _mm256_cmp_pd(theta, max, _CMP_LE_OQ));

    // cos_sin: on |theta|, less its nearest multiple of pi/2, then the polynomials.
    const __m256d sign = set(-0.0);
    const __m256d negative = _mm256_and_pd(_mm256_cmp_pd(theta, _mm256_setzero_pd(), _CMP_LT_OQ), sign);
    const __m256d t = _mm256_andnot_pd(sign, theta);
    const __m128i quadrant = _mm256_cvttpd_epi32(add(mul(t, set(INV_PIO2)), set(0.5)));
    const __m256d n = _mm256_cvtepi32_pd(quadrant);
    const __m256d x = sub(sub(t, mul(n, set(PIO2_HIGH))), mul(n, set(PIO2_LOW)));
    const __m256d z = mul(x, x), w = mul(z, z);
    const __m256d rs =
        add(add(set(S2), mul(z, add(set(S3), mul(z, set(S4))))), mul(mul(z, w), add(set(S5), mul(z, set(S6)))));
    const __m256d s = add(x, mul(mul(z, x), add(set(S1), mul(z, rs))));
    const __m256d rc = add(mul(z, add(set(C1), mul(z, add(set(C2), mul(z, set(C3)))))),
                           mul(mul(w, w), add(set(C4), mul(z, add(set(C5), mul(z, set(C6)))))));
    const __m256d half = mul(set(0.5), z);
    const __m256d v = sub(set(1.0), half);
    const __m256d c = add(v, add(sub(sub(set(1.0), v), half), mul(z, rc)));

    // By quadrant 0 .. 3: (c, s), (-s, c), (-c, -s), (s, -c); the sine's sign flips for a
    // negative angle.
    const __m256i q = _mm256_cvtepi32_epi64(quadrant);
    const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
    const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
    const __m256d first_sign =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(q, one), two), 62));
    const __m256d second_sign =
        _mm256_xor_pd(_mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(q, two), 62)), negative);
    const __m256d cosine = _mm256_xor_pd(_mm256_blendv_pd(c, s, swap), first_sign);
    const __m256d sine = _mm256_xor_pd(_mm256_blendv_pd(s, c, swap), second_sign);

    // Times the decay; 1 / s where the recurrence can take the turn, else 0.
    turn_c = mul(cosine, keep);
    turn_s = mul(sine, keep);
    const __m256d usable = _mm256_cmp_pd(_mm256_andnot_pd(sign, turn_s),
                                         mul(set(RECURRENCE_MIN_SINE), _mm256_andnot_pd(sign, turn_c)), _CMP_GT_OQ);
    inv_s = _mm256_and_pd(usable, _mm256_div_pd(set(1.0), turn_s));
}

}  // namespace

__attribute__((target("avx2"))) void turns_avx2(const Turns& turns, double factor, double fs) noexcept {
    const std::size_t count = turns.modes.size();
    const rhombel_core::drums::Mode* const modes = turns.modes.data();
    const double* const keep = turns.keep.data();
    double* const turn = reinterpret_cast<double*>(turns.turn.data());
    std::pair<double, double>* const inverse = turns.inverse.data();
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d hz = _mm256_set_pd(modes[k + 3].hz, modes[k + 2].hz, modes[k + 1].hz, modes[k].hz);
        __m256d c, s, inv;
        four(hz, _mm256_loadu_pd(keep + k), factor, fs, c, s, inv);
        // (c0 s0 c1 s1) and (c2 s2 c3 s3), as the pairs lie.
        const __m256d low = _mm256_unpacklo_pd(c, s), high = _mm256_unpackhi_pd(c, s);
        _mm256_storeu_pd(turn + 2 * k, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_storeu_pd(turn + 2 * k + 4, _mm256_permute2f128_pd(low, high, 0x31));
        alignas(32) std::array<double, 4> lanes;
        _mm256_store_pd(lanes.data(), inv);
        for (std::size_t i = 0; i < 4; ++i) inverse[k + i].first = lanes[i];
    }
    if (k == count) return;
    // The last modes in lanes filled up with zeros.
    alignas(32) std::array<double, 4> hz{}, kept{}, cs{}, ss{}, invs{};
    const std::size_t rest = count - k;
    for (std::size_t i = 0; i < rest; ++i) {
        hz[i] = modes[k + i].hz;
        kept[i] = keep[k + i];
    }
    __m256d c, s, inv;
    four(_mm256_load_pd(hz.data()), _mm256_load_pd(kept.data()), factor, fs, c, s, inv);
    _mm256_store_pd(cs.data(), c);
    _mm256_store_pd(ss.data(), s);
    _mm256_store_pd(invs.data(), inv);
    for (std::size_t i = 0; i < rest; ++i) {
        turn[2 * (k + i)] = cs[i];
        turn[2 * (k + i) + 1] = ss[i];
        inverse[k + i].first = invs[i];
    }
}

}  // namespace rhombel_core::stream::drums
