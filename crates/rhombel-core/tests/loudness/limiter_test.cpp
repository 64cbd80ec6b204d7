/*
 * Feeds synthetic stereo signals through the limiter and compares the output samples, the returned
 * gain and some of its fields with values worked out by hand. A limiter comes from with_release,
 * and process then rewrites the left and right blocks in place: it applies the input gain, delays
 * the sound by the look-ahead and turns it down where a peak needs it. The delay and the gains
 * carry over from call to call, so the blocks of one signal must go to one limiter in order. Slow
 * recovery is set up by writing level_follow and level_rise after with_release and before the
 * first block.
 */
#include "rhombel_core/loudness/limiter.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/db.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using rhombel_core::SplitMix64;
using rhombel_core::loudness::Limiter;

// Runs the limiter one frame at a time and returns the smoothed gain of every frame.
std::vector<float> gains_per_frame(Limiter& lim, std::vector<float>& left, std::vector<float>& right) {
    // process returns one gain per call, so blocks of a single frame are what give a gain for each
    // frame. The caller's buffers hold the delayed, limited output afterwards.
    std::vector<float> s(left.size());
    for (std::size_t j = 0; j < left.size(); ++j)
        s[j] = lim.process(std::span(left).subspan(j, 1), std::span(right).subspan(j, 1), 1.0f, 1.0f);
    return s;
}

TEST(Limiter, LookaheadIsFiveMillisecondsAtLeastOneFrame) {
    struct Case {
        double rate;
        std::size_t frames;
    };
    // 5 ms at 44100 Hz is 220.5 frames and gives 220. At 199 Hz it is 0.995 of a frame, which is
    // raised to 1, as are a zero, negative or NaN rate.
    const Case cases[] = {{48000, 240}, {44100, 220}, {96000, 480}, {199, 1}, {0, 1}, {-5, 1}, {std::nan(""), 1}};
    for (const auto& c : cases) {
        const Limiter lim = Limiter::with_release(c.rate, 1.0f, 0.2);
        EXPECT_EQ(lim.lookahead(), c.frames) << c.rate;
        EXPECT_EQ(lim.delay_line.size(), c.frames);
        // The sum of the gains starts as if the whole look-ahead had passed at gain 1.0, so the
        // first average is 1 and a fresh limiter does not fade in.
        EXPECT_EQ(lim.gain_sum, static_cast<double>(c.frames));
    }
    // The release is a per-frame smoothing coefficient: 0.2 s at 48000 Hz is 9600 frames, giving
    // about 0.000104.
    EXPECT_FLOAT_EQ(Limiter::with_release(48000, 1.0f, 0.2).release,
                    static_cast<float>(1.0 - std::exp(-1.0 / (48000 * 0.2))));
    // Release times under 1 ms are raised to 1 ms.
    EXPECT_EQ(Limiter::with_release(48000, 1.0f, 0.0).release, Limiter::with_release(48000, 1.0f, 0.001).release);
}

TEST(Limiter, SinglePeakRampsTheGainOverTheLookaheadAndLeavesAtTheCeiling) {
    Limiter lim = Limiter::with_release(48000, 1.0f, 0.2);
    const std::size_t len = 240, at = 100, total = 2000;
    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    left[at] = 2.0f;
    const auto s = gains_per_frame(lim, left, right);

    for (std::size_t j = 0; j < total; ++j) {
        // The peak goes in at frame 100 and comes out at 100 + 240 = 340, where its 2.0 meets the
        // gain 0.5.
        if (j == at + len) {
            EXPECT_EQ(left[j], 1.0f) << "the delayed peak comes out at the ceiling";
        } else {
            EXPECT_EQ(left[j], 0.0f) << j;
        }
        EXPECT_EQ(right[j], 0.0f);
    }
    for (std::size_t j = 0; j < at; ++j) EXPECT_EQ(s[j], 1.0f);
    // A straight ramp from 1.0 to 0.5 over the look-ahead, ending as the peak leaves.
    for (std::size_t i = 0; i < len; ++i)
        EXPECT_NEAR(s[at + i], 1.0 - 0.5 * static_cast<double>(i + 1) / len, 1e-6) << i;
    // The mean must still be 0.5 one frame after the ramp ends, because that is the frame in which
    // the peak leaves. A gain released one frame sooner would let it out over the ceiling.
    EXPECT_EQ(s[at + len], 0.5f);
    // Then it recovers with the release: rising, never past 1.
    for (std::size_t j = at + len + 1; j < total; ++j) {
        EXPECT_GE(s[j], s[j - 1]);
        EXPECT_LE(s[j], 1.0f);
    }
    // The 1659 frames left are a small part of the 9600-frame release, so the gain is checked for
    // rising and not for reaching 1.
    EXPECT_GT(s[total - 1], 0.5f);
}

TEST(Limiter, UnderTheCeilingItOnlyDelaysAndAppliesTheInputGainRamp) {
    const std::size_t n = 1000;
    for (const float end : {1.0f, 2.0f}) {
        // Samples stay within 0.5 and the input gain within 2, so nothing comes near the ceiling
        // of 10 and the limiter's own gain has to stay at 1.
        Limiter lim = Limiter::with_release(48000, 10.0f, 0.2);
        std::vector<float> left(n), right(n);
        SplitMix64 rng(7);
        for (std::size_t j = 0; j < n; ++j) {
            left[j] = static_cast<float>(rng.next_f64() - 0.5);
            right[j] = static_cast<float>(rng.next_f64() - 0.5);
        }
        const auto in_l = left, in_r = right;
        EXPECT_EQ(lim.process(left, right, 1.0f, end), 1.0f);
        // The ramp gives frame j the gain 1 + j * step and stops one step short of its end: with
        // end = 2 the last of the 1000 frames gets 1.999.
        const float step = (end - 1.0f) / static_cast<float>(n);
        for (std::size_t j = 0; j < n; ++j) {
            if (j < 240) {
                EXPECT_EQ(left[j], 0.0f);
                EXPECT_EQ(right[j], 0.0f);
                continue;
            }
            // The gain belongs to the frame that went in, not to the one coming out, since it is
            // applied before the delay. Output frame 740 is input frame 500 at gain 1.5.
            const float g = 1.0f + static_cast<float>(j - 240) * step;
            EXPECT_EQ(left[j], in_l[j - 240] * g) << j;
            EXPECT_EQ(right[j], in_r[j - 240] * g) << j;
        }
        for (const float g : lim.gains) EXPECT_EQ(g, 1.0f);
    }
    Limiter lim = Limiter::with_release(48000, 1.0f, 0.2);
    EXPECT_EQ(lim.process({}, {}, 1.0f, 1.0f), 1.0f) << "an empty block";
}

TEST(Limiter, NeverExceedsItsCeiling) {
    struct Case {
        double rate;
        float ceiling;
        std::size_t block;
        float gain;
    };
    // The blocks run from longer than the look-ahead down to one frame, and at 100 Hz the
    // look-ahead is a single frame. A spike of 30 at gain 20 is 600 against a ceiling of 0.5,
    // about 62 dB over.
    const Case cases[] = {{48000, 1.0f, 1024, 1.0f},
                          {44100, 0.891f, 256, 4.0f},
                          {96000, 0.5f, 7, 20.0f},
                          {22050, 0.1f, 1, 1.0f},
                          {100, 0.891f, 64, 3.0f}};
    for (const auto& c : cases) {
        for (const bool slow : {false, true}) {
            Limiter lim = Limiter::with_release(c.rate, c.ceiling, 0.05);
            if (slow) {
                // The level is followed with a time constant of 0.25 s, and the gain may rise by 5
                // dB per second, stored as decibels per frame. Both depend on the rate and must be
                // worked out again for another one.
                lim.level_follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * c.rate)));
                lim.level_rise = static_cast<float>(5.0 / c.rate);
            }
            SplitMix64 rng(99);
            const std::size_t n = 40000;
            std::vector<float> left(n), right(n);
            for (std::size_t j = 0; j < n; ++j) {
                // Noise with bursts, lone spikes and silent stretches.
                const double burst = (j / 3000) % 3 == 0 ? 8.0 : 0.3;
                left[j] = static_cast<float>((rng.next_f64() * 2 - 1) * burst);
                right[j] = static_cast<float>((rng.next_f64() * 2 - 1) * burst);
                if (j % 977 == 0) left[j] = 30.0f;
                // Silence is written last so that it also wipes out the spikes in frames 15000 to
                // 19999 and 35000 to 39999.
                if ((j / 5000) % 4 == 3) left[j] = right[j] = 0.0f;
            }
            float worst = 0.0f;
            for (std::size_t at = 0; at < n; at += c.block) {
                const std::size_t m = std::min(c.block, n - at);
                lim.process(std::span(left).subspan(at, m), std::span(right).subspan(at, m), c.gain, c.gain);
                for (std::size_t j = at; j < at + m; ++j)
                    worst = std::max({worst, std::fabs(left[j]), std::fabs(right[j])});
            }
            // The small relative margin leaves room for float rounding in the averaged gain. The
            // lower bound after it keeps a limiter that mutes everything from passing.
            EXPECT_LE(worst, c.ceiling * (1.0f + 1e-5f)) << c.rate << " slow " << slow;
            EXPECT_GT(worst, c.ceiling * 0.5f) << "the limiter let something through";
        }
    }
}

TEST(Limiter, NonFiniteInputBecomesSilence) {
    Limiter lim = Limiter::with_release(1000, 100.0f, 0.2);  // look-ahead 5 frames
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> left = {inf, std::nanf(""), 0.5f, 0, 0, 0, 0, 0};
    std::vector<float> right = {-inf, 0.25f, 1e38f, 0, 0, 0, 0, 0};
    // 1e38 times the input gain 10 overflows to infinity.
    EXPECT_EQ(lim.process(left, right, 10.0f, 10.0f), 1.0f);
    // Samples are silenced one by one: the NaN on the left does not cost the right its 0.25, which
    // leaves five frames later as 2.5. The check has to follow the input gain, as 1e38 is still
    // finite before it. Silenced samples cause no limiting, hence the returned 1.0.
    const std::vector<float> want_l = {0, 0, 0, 0, 0, 0, 0, 5.0f};
    const std::vector<float> want_r = {0, 0, 0, 0, 0, 0, 2.5f, 0};
    EXPECT_EQ(left, want_l);
    EXPECT_EQ(right, want_r);
}

// The reduction every limiting figure reports, from the smallest gain: nothing taken is
// 0 dB without a sign (a negated log of 1 is -0, which texts and reports then showed),
// and the figure is bounded at 120 dB.
TEST(Limiter, ReductionFromTheSmallestGain) {
    const struct {
        double gain;
        // Halving is 20 * log10(2) = 6.0206 dB. A gain just over 1 would come out negative and is
        // held at 0, and NaN counts as no reduction.
        double db;
    } cases[] = {
        {1.0, 0.0}, {1.0000001, 0.0}, {0.5, 6.0206}, {0.1, 20.0}, {1e-6, 120.0}, {0.0, 120.0}, {std::nan(""), 0.0},
    };
    for (const auto& c : cases) {
        const double d = rhombel_core::reduction_db(c.gain);
        EXPECT_NEAR(d, c.db, 1e-4) << c.gain;
        EXPECT_FALSE(std::signbit(d)) << c.gain;
        const float f = rhombel_core::reduction_db_f(static_cast<float>(c.gain));
        EXPECT_NEAR(f, c.db, 1e-3) << c.gain;
        EXPECT_FALSE(std::signbit(f)) << c.gain;
    }
}

TEST(Limiter, SlowRecoveryComesBackAtFiveDecibelsPerSecondThenExactlyToOne) {
    const double rate = 4000;  // a low rate keeps the run short; the law is per second
    Limiter lim = Limiter::with_release(rate, 0.891f, 0.2);
    lim.level_follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * rate)));
    lim.level_rise = static_cast<float>(5.0 / rate);
    const std::size_t burst = 2000, n = 60000;
    std::vector<float> left(n, 0.01f), right(n, 0.01f);
    for (std::size_t j = 0; j < burst; ++j) left[j] = 10.0f;  // about 21 dB over the ceiling
    const auto s = gains_per_frame(lim, left, right);

    float deepest_db = 0.0f;
    for (const float g : s) deepest_db = std::min(deepest_db, 20.0f * std::log10(g));
    EXPECT_LT(deepest_db, -18.0f);

    const double rise_per_frame = 5.0 / rate;
    std::size_t at_minus_3 = 0;
    for (std::size_t j = burst + 1; j < n; ++j) {
        const double db = 20.0 * std::log10(s[j]), prev = 20.0 * std::log10(s[j - 1]);
        // The limit on the rise, 5 / 4000 = 0.00125 dB per frame, is checked below -2.5 dB,
        // because the last stretch up to 1.0 may go faster.
        if (db < -2.5) {
            EXPECT_LE(db - prev, rise_per_frame * 1.001 + 1e-6) << j;
        }
        if (at_minus_3 == 0 && db >= -3.0) at_minus_3 = j;
    }
    // From about -21 dB back to -3 dB takes at least 18 dB / 5 dB per second.
    ASSERT_GT(at_minus_3, 0u);
    EXPECT_GE(static_cast<double>(at_minus_3 - burst) / rate, 3.5);
    EXPECT_EQ(s.back(), 1.0f) << "the last 2 dB end at exactly 1.0";
    EXPECT_EQ(lim.target, 1.0f);
}

// The same sound after any stretch of silence gives the same samples, however deep the
// limiting: where the ring of gains wraps (and its sum is worked out again) is not where
// the sound begins.
TEST(Limiter, SamplesDoNotDependOnHowLongItRanBefore) {
    auto limited = [](std::size_t lead) {
        Limiter lim = Limiter::with_release(48000, 0.891f, 0.2);
        lim.level_follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * 48000)));
        lim.level_rise = static_cast<float>(5.0 / 48000);
        // The generator is seeded afresh in each run and first drawn from at the lead, so the
        // sound is identical whatever silence comes before it.
        SplitMix64 rng(5);
        const std::size_t n = lead + 20000;
        std::vector<float> left(n, 0.0f), right(n, 0.0f);
        for (std::size_t j = lead; j < n; ++j) {
            // Bursts up to 30 dB over the ceiling.
            const double level = ((j - lead) / 1500) % 2 == 0 ? 25.0 : 0.5;
            left[j] = static_cast<float>((rng.next_f64() * 2 - 1) * level);
            right[j] = static_cast<float>((rng.next_f64() * 2 - 1) * level);
        }
        // Blocks are counted from frame 0, not from the sound, so a lead of 77 also moves the
        // sound against the block edges.
        for (std::size_t at = 0; at < n; at += 100) {
            const std::size_t m = std::min<std::size_t>(100, n - at);
            lim.process(std::span(left).subspan(at, m), std::span(right).subspan(at, m), 2.0f, 2.0f);
        }
        // Dropping the lead lines the runs up. The look-ahead delay stays at the front of each,
        // alike in all of them.
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(lead));
        return left;
    };
    const auto want = limited(0);
    // A lead of 239 puts the sound one frame before the 240-frame ring wraps, and 5000 puts it 200
    // frames into a later turn. The comparison is exact, so a rounding difference in the running
    // sum would show.
    for (const std::size_t lead : {1, 77, 239, 5000}) EXPECT_EQ(limited(lead), want) << lead;
}

TEST(LimiterDeathTest, RightBlockShorterThanLeftAborts) {
    Limiter lim = Limiter::with_release(48000, 1.0f, 0.2);
    std::vector<float> left(10), right(9);
    // The right block must hold at least as many frames as the left. process ends the program with
    // a message otherwise, and EXPECT_DEATH runs the call in a child process and looks for
    // "shorter" in its error output.
    EXPECT_DEATH(lim.process(left, right, 1.0f, 1.0f), "shorter");
}

}  // namespace
