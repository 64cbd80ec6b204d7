/*
 * Tests the small helpers one at a time: the random generator, the decay factor, the denormal
 * guard, the AVX2 switch and the error result. The guard and the switch change state that outlives
 * a statement, so their tests also check that the earlier state comes back.
 */
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "rhombel_core/cpu.hpp"
#include "rhombel_core/decay.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using namespace rhombel_core;

TEST(SplitMix64, MatchesThePublishedSequence) {
    // Reference values of SplitMix64 seeded with 1234567.
    SplitMix64 r(1234567);
    const std::uint64_t want[] = {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                  4593380528125082431ull, 16408922859458223821ull};
    for (auto w : want) EXPECT_EQ(r.next_u64(), w);
}

TEST(SplitMix64, UniformLiesInUnitIntervalAndWrapsTheState) {
    // With all bits set, the first step of the state overflows 64 bits and has to wrap.
    SplitMix64 r(~0ull);
    for (int i = 0; i < 1000; ++i) {
        const double u = r.next_f64();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    SplitMix64 a(42), b(42);
    // The top 53 bits times 2^-53 fill a double's mantissa exactly; the largest result is 1 -
    // 2^-53, so 1.0 is never reached.
    EXPECT_EQ(static_cast<double>(a.next_u64() >> 11) * 0x1.0p-53, b.next_f64());
}

TEST(Decay, FallsSixtyDecibelsInItsTime) {
    const double rate = 48000, t = 0.5;
    const double k = decay_factor(t, rate, DECAY_PIECES);
    // The factor applies once per sample, so 0.5 s at 48 kHz raises it to the power 24000.
    const double fall_db = 20 * std::log10(std::pow(k, t * rate));
    EXPECT_NEAR(fall_db, -60.0, 0.01);
    EXPECT_NEAR(20 * std::log10(std::pow(decay_factor(t, rate, DECAY_MACHINE), t * rate)), -60.0, 0.001);
}

TEST(FlushDenormals, FlushesInsideAndRestoresAfter) {
    // Volatile forces the multiplications to happen at run time, under the control register then
    // in force, instead of being folded by the compiler.
    volatile double tiny = 1e-310;  // a denormal
    const unsigned before = _mm_getcsr();
    {
        FlushDenormals guard;
        volatile double r = tiny * 1.0;
        EXPECT_EQ(r, 0.0);
    }
    EXPECT_EQ(_mm_getcsr(), before);
    volatile double r = tiny * 1.0;
    EXPECT_NE(r, 0.0);
}

TEST(Cpu, TestHookForcesEitherPath) {
    const bool real = cpu::has_avx2();
    cpu::force_avx2_for_tests(false);
    EXPECT_FALSE(cpu::has_avx2());
    cpu::force_avx2_for_tests(true);
    EXPECT_TRUE(cpu::has_avx2());
    // An empty optional lifts the override; left in place, it would steer later tests in the same
    // process.
    cpu::force_avx2_for_tests(std::nullopt);
    EXPECT_EQ(cpu::has_avx2(), real);
}

TEST(Result, FailFormatsTheMessage) {
    const Result<int> r = fail("parameter '{}' = {}", "gain", 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "parameter 'gain' = 3");
}

}  // namespace
