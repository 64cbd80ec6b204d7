/*
 * Checks the streaming convolver against a plain double-precision sum, in full mode with whole
 * blocks and in chunk mode with pieces of varying length. Seeded noise supplies the responses and
 * a sparse signal most inputs, so each run repeats exactly. Further tests pin down how a response
 * is split between early partitions and the late stage, when the late stage does its transforms,
 * and when a convolver comes to rest. The last one requires the AVX2 and portable kernels to agree
 * bit for bit, alone and inside whole convolvers.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/cpu.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/conv/convolver.hpp"
#include "rhombel_core/stream/conv/kernels.hpp"
#include "rhombel_core/stream/conv/late.hpp"

namespace {

using namespace rhombel_core;
using rhombel_core::stream::conv::Bin;
using rhombel_core::stream::conv::Convolver;
using rhombel_core::stream::conv::Late;

// The length of one full-mode call. Chunk mode is tested with lengths from 1 up to this.
constexpr std::size_t BLOCK = 1024;

// Decaying noise that starts at full level, so a response's first sample is never zero.
std::vector<float> decaying_noise(std::size_t n, std::uint64_t seed) {
    SplitMix64 r(seed);
    std::vector<float> h(n);
    // The envelope falls from 1 to about e^-3, or 0.05, so the end of the response is still loud
    // enough for an error there to exceed the tolerance.
    for (std::size_t i = 0; i < n; ++i)
        h[i] = static_cast<float>((2.0 * r.next_f64() - 1.0) * std::exp(-3.0 * double(i) / double(n)));
    // With an input that starts with 1, the first output sample must be this 1 at once; any delay
    // would show there.
    if (n > 0) h[0] = 1.0f;
    return h;
}

// An impulse at 0, a 200-sample burst at 2500 and an impulse at 30011.
std::vector<float> test_input(std::size_t n) {
    std::vector<float> x(n, 0.0f);
    SplitMix64 r(99);
    x[0] = 1.0f;
    // The bounds let shorter inputs end before or inside the burst, but `x[0]` above needs at
    // least one sample.
    for (std::size_t i = 2500; i < 2700 && i < n; ++i) x[i] = static_cast<float>(r.next_f64() - 0.5);
    if (n > 30011) x[30011] = -0.75f;
    return x;
}

// The reference: every input sample adds a scaled copy of the response, cut off at `n`. Doubles
// keep its own rounding far below the tolerances.
std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h, std::size_t n) {
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // `test_input` has at most 202 samples that are not zero, so this skip saves nearly all of
        // the work.
        if (x[i] == 0.0f) continue;
        for (std::size_t k = 0; k < h.size() && i + k < n; ++k) y[i + k] += double(x[i]) * double(h[k]);
    }
    return y;
}

std::vector<float> run_full(Convolver& c, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    // Only whole blocks are processed; a remainder would stay 0 in the output, so callers pass
    // multiples of BLOCK.
    for (std::size_t at = 0; at + BLOCK <= x.size(); at += BLOCK)
        c.process({x.data() + at, BLOCK}, {y.data() + at, BLOCK});
    return y;
}

// Chunk mode with the chunk lengths taken in turn from `sizes`.
std::vector<float> run_chunks(Convolver& c, const std::vector<float>& x, const std::vector<std::size_t>& sizes) {
    std::vector<float> y(x.size());
    std::size_t at = 0, turn = 0;
    while (at < x.size()) {
        // The table starts over when it is used up, and the last chunk is shortened to the samples
        // left.
        const std::size_t n = std::min(sizes[turn++ % sizes.size()], x.size() - at);
        c.process_chunk({x.data() + at, n}, {y.data() + at, n});
        at += n;
    }
    return y;
}

double max_error(const std::vector<float>& got, const std::vector<double>& want) {
    double e = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) e = std::max(e, std::fabs(double(got[i]) - want[i]));
    return e;
}

// Long enough for the whole tail of the impulse at 30011, which ends before response + 31000. A
// response of 1 gives 33049 / 1024 + 1 = 33 blocks.
std::size_t blocks_for(std::size_t response) { return (response + 31000 + 2 * BLOCK) / BLOCK + 1; }

TEST(Convolver, FullModeEqualsDirectConvolution) {
    // Lengths around the partition and late-stage boundaries.
    for (std::size_t len : {1u, 700u, 1024u, 1025u, 5000u, 24575u, 24576u, 16384u + 2 * 8192u + 77u}) {
        SCOPED_TRACE(len);
        const auto h = decaying_noise(len, len);
        Convolver c = Convolver::with_late(h, 1);
        const auto x = test_input(blocks_for(len) * BLOCK);
        const auto y = run_full(c, x);
        // A convolver that delayed its output would still be a correct convolution, only late;
        // this states the requirement by itself.
        EXPECT_NEAR(y[0], h[0], 1e-6) << "no latency";
        EXPECT_LT(max_error(y, direct(x, h, y.size())), 2e-5);
    }
}

TEST(Convolver, ChunkModeEqualsDirectConvolutionAtAnyChunkLength) {
    // Lengths that do not divide 1024 make chunks straddle block boundaries at changing places;
    // the last table also mixes whole blocks with single samples.
    const std::vector<std::vector<std::size_t>> tables = {{1},    {3},    {17},   {256},
                                                          {1000}, {1023}, {1024}, {1, 700, 1024, 5, 333}};
    for (std::size_t len : {5000u, 16384u + 2 * 8192u + 77u}) {
        const auto h = decaying_noise(len, len + 1);
        const auto x = test_input(blocks_for(len) * BLOCK);
        const auto want = direct(x, h, x.size());
        for (const auto& sizes : tables) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", first chunk " << sizes[0]);
            // A new convolver for each table, since one keeps the history of its earlier input.
            Convolver c = Convolver::with_late(h, 3);
            const auto y = run_chunks(c, x, sizes);
            EXPECT_NEAR(y[0], h[0], 1e-6) << "no latency";
            EXPECT_LT(max_error(y, want), 2e-5);
        }
    }
}

TEST(Convolver, PartitionsAndLateStageFollowTheResponseLength) {
    struct Case {
        std::size_t len, early;
        std::optional<std::size_t> late;
    };
    // Below 24576 samples the early stage takes everything in partitions of 1024, rounded up, and
    // at least one even for an empty response. From 24576 = 16384 + 8192 on, it keeps 16
    // partitions and the late stage takes the rest in partitions of 8192. So 14 * 48000 + 1 leaves
    // 655617 samples, which need 81.
    const Case cases[] = {{0, 1, {}},      {1, 1, {}},     {1024, 1, {}},  {1025, 2, {}},
                          {24575, 24, {}}, {24576, 16, 1}, {24577, 16, 2}, {14 * 48000 + 1, 16, 81}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.len);
        const std::vector<float> h(k.len, 0.5f);
        const Convolver c = Convolver::with_late(h, 0);
        EXPECT_EQ(c.partitions(), k.early);
        // Fatal, so that the late stage is not dereferenced below when it is missing.
        ASSERT_EQ(c.late() != nullptr, k.late.has_value());
        if (k.late) {
            EXPECT_EQ(c.late()->partitions(), *k.late);
        }
    }
}

TEST(Convolver, FirstLateSampleArrives16384SamplesAfterItsInput) {
    // The shortest response with a late stage. Its only sample is the first one that belongs to
    // that stage, so all the output comes from there.
    std::vector<float> h(24576, 0.0f);
    h[16384] = 1.0f;
    std::vector<float> x(40 * BLOCK, 0.0f);
    x[3000] = 1.0f;
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked);
        Convolver c = Convolver::with_late(h, 2);
        const auto y = chunked ? run_chunks(c, x, {100}) : run_full(c, x);
        for (std::size_t i = 0; i < y.size(); ++i) {
            // Input 3000 must come out at 19384 and nowhere else; a late stage that is one block
            // early or late would fail here.
            if (i == 3000 + 16384) {
                EXPECT_NEAR(y[i], 1.0f, 1e-6);
            } else {
                ASSERT_NEAR(y[i], 0.0f, 1e-6) << "at " << i;
            }
        }
    }
}

TEST(Convolver, FullModeComputesCountdownBlocksThenRestsWithoutTransforming) {
    const auto h = decaying_noise(5000, 3);  // P = 5
    Convolver c(h);
    const auto noise = test_input(3000);
    std::vector<float> in(BLOCK, 0.0f), out(BLOCK);
    // Borrows the burst at 2500 to 2699 and puts it inside the first block.
    std::copy_n(noise.begin() + 2500, 200, in.begin() + 100);
    c.process(in, out);
    std::fill(in.begin(), in.end(), 0.0f);
    // The response has 5 partitions, so the convolver must stay awake until 6 silent blocks have
    // followed the sound. Resting sooner could cut off the tail.
    for (std::size_t k = 1; k <= c.partitions() + 1; ++k) {
        EXPECT_FALSE(c.at_rest()) << "after " << k - 1 << " silent blocks";
        c.process(in, out);
    }
    EXPECT_TRUE(c.at_rest());
    const auto done = c.transforms();
    for (int k = 0; k < 5; ++k) {
        // Filling the output with ones shows that a resting convolver still writes its zeros and
        // does not leave the buffer alone.
        std::fill(out.begin(), out.end(), 1.0f);
        c.process(in, out);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
    // The five blocks at rest must not have cost a single transform.
    EXPECT_EQ(c.transforms(), done);
}

TEST(Convolver, NanCountsAsSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto h = decaying_noise(3000, 5);
    std::vector<float> in(BLOCK, 0.0f), out(BLOCK);
    // Comparisons such as `x > 0` are false for NaN, so a silence check built on them could take
    // this block for silence. It must count as sound and reach the output at its own index.
    in[7] = nan;
    {
        Convolver c(h);
        c.process(in, out);
        EXPECT_FALSE(c.at_rest());
        EXPECT_TRUE(std::isnan(out[7]));
    }
    {
        Convolver c(h);
        // Ten samples are far less than a block, so chunk mode has to notice the sound before a
        // block is complete.
        c.process_chunk({in.data(), 10}, {out.data(), 10});
        EXPECT_FALSE(c.at_rest());
        EXPECT_TRUE(std::isnan(out[7]));
    }
}

TEST(Convolver, LateTransformsFollowTheStagger) {
    // With 1024-sample calls, staggers 0 and 1 transform forward in the first call of a
    // late block and inverse in the seventh; staggers 2 and 3 in the second and eighth.
    const auto rest = decaying_noise(8192, 8);
    // One call's worth of input; eight such calls fill a late block of 8192 samples.
    const auto noise = decaying_noise(BLOCK, 9);
    for (unsigned stagger = 0; stagger < 4; ++stagger) {
        SCOPED_TRACE(stagger);
        Late late(rest, stagger);
        std::vector<float> out(BLOCK);
        for (int call = 0; call < 8; ++call) late.run(noise, out);  // fills the first block
        std::vector<int> forward_calls, inverse_calls;
        for (int call = 1; call <= 8; ++call) {
            // The counters are read before and after each call, so a change tells which call did
            // the transform. Comparing with a list of one element also proves that no second call
            // did one.
            const auto f = late.forwards(), i = late.inverses();
            late.run(noise, out);
            if (late.forwards() != f) forward_calls.push_back(call);
            if (late.inverses() != i) inverse_calls.push_back(call);
        }
        const int first = stagger < 2 ? 1 : 2;
        EXPECT_EQ(forward_calls, std::vector<int>{first});
        EXPECT_EQ(inverse_calls, std::vector<int>{first + 6});
    }
}

TEST(Convolver, RestSilencesAtOnceAndTheNextSoundPlaysTheResponse) {
    // Of these 25076 samples 8692 lie beyond the early stage, so the late stage has two partitions
    // and older blocks to forget.
    const auto h = decaying_noise(16384 + 8192 + 500, 11);
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked);
        Convolver c = Convolver::with_late(h, 0);
        // Sound for a while, so that every stage holds some.
        std::vector<float> x = decaying_noise(20 * BLOCK, 12);
        (void)(chunked ? run_chunks(c, x, {300}) : run_full(c, x));
        EXPECT_FALSE(c.at_rest());
        c.rest();
        EXPECT_TRUE(c.at_rest());
        // After the rest, silence in gives silence out, and an impulse gives the response.
        std::vector<float> after(50 * BLOCK, 0.0f);
        // Off the block boundary, and late enough that leftovers of the earlier sound would show
        // in the five silent blocks before it.
        after[5 * BLOCK + 77] = 1.0f;
        const auto y = chunked ? run_chunks(c, after, {300}) : run_full(c, after);
        // Exactly zero, not merely small: `rest` must leave no residue in either stage.
        for (std::size_t i = 0; i < 5 * BLOCK; ++i) ASSERT_EQ(y[i], 0.0f) << i;
        EXPECT_LT(max_error(y, direct(after, h, y.size())), 2e-5);
    }
}

TEST(Kernels, Avx2AndPortableGiveTheSameBits) {
    // The AVX2 kernels are called directly below and would crash on a processor without these
    // instructions.
    if (!cpu::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    SplitMix64 r(21);
    auto noise = [&r](std::size_t n) {
        std::vector<float> v(n);
        for (auto& x : v) x = static_cast<float>(r.next_f64() * 2.0 - 1.0);
        return v;
    };
    // An AVX2 register holds four bins, so these counts cover no work, remainders alone, one full
    // register and a register with a remainder.
    for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 1025u, 8193u}) {
        SCOPED_TRACE(n);
        auto a = noise(2 * n), b = noise(2 * n), acc = noise(2 * n);
        auto bins = [](std::vector<float>& v) {
            // A bin is seen as two neighbouring floats, real part first, so `2 * n` floats make
            // `n` bins.
            return std::span<Bin>(reinterpret_cast<Bin*>(v.data()), v.size() / 2);
        };
        auto x = acc, y = acc, z = acc;
        stream::conv::mac_avx2(bins(x), bins(a), bins(b));
        stream::conv::mac_portable(bins(y), bins(a), bins(b));
        for (std::size_t k = 0; k < n; ++k) {  // the written formula, one bin at a time
            // The agreement is exact, so the order of rounding is part of the contract. A fused
            // multiply-add rounds once instead of twice and could change the last bit.
            z[2 * k] += a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
            z[2 * k + 1] += a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
        }
        EXPECT_EQ(x, y);
        EXPECT_EQ(x, z);
    }
    // Shorter spans bound the products.
    auto a = noise(16), b = noise(16), acc = noise(16);
    const auto before = acc;
    stream::conv::mac_avx2({reinterpret_cast<Bin*>(acc.data()), 8}, {reinterpret_cast<const Bin*>(a.data()), 5},
                           {reinterpret_cast<const Bin*>(b.data()), 8});
    // The shortest span has 5 bins, or 10 floats; everything from float 10 on must be untouched.
    EXPECT_TRUE(std::equal(acc.begin() + 10, acc.end(), before.begin() + 10));
    for (std::size_t n : {32u, 1024u}) {
        const auto a2 = noise(n), b2 = noise(n);
        // Float addition depends on its grouping, so both versions must add their partial sums in
        // the same order to agree exactly.
        EXPECT_EQ(stream::conv::dot_avx2(a2.data(), b2.data(), n), stream::conv::dot_portable(a2.data(), b2.data(), n));
    }

    // Whole convolvers built on either path give the same output, in both modes.
    const auto h = decaying_noise(16384 + 8192 + 300, 22);
    const auto input = test_input(40 * BLOCK);
    std::vector<float> outs[2][2];
    for (int path = 0; path < 2; ++path) {
        // Set before the two convolvers are built and kept through their runs, so both stages work
        // on the path under test.
        cpu::force_avx2_for_tests(path == 1);
        Convolver full = Convolver::with_late(h, 1), chunk = Convolver::with_late(h, 1);
        outs[path][0] = run_full(full, input);
        outs[path][1] = run_chunks(chunk, input, {1, 700, 1024, 5, 333});
    }
    // The choice is global to the process; without this reset later tests would run on the forced
    // path.
    cpu::force_avx2_for_tests(std::nullopt);
    EXPECT_EQ(outs[0][0], outs[1][0]);
    EXPECT_EQ(outs[0][1], outs[1][1]);
}

}  // namespace
