/*
 * Checks the whole equaliser: the fitting of band gains, the sections built from them, and the
 * block processing of stereo sound. Settings ask for levels at measuring frequencies, and since
 * neighbouring bands overlap, the fit yields other gains for the sections so that their sum meets
 * the request. The section list and its state run in parallel, one entry of four values per
 * section. Processing works in place and carries the state from block to block, so results are
 * compared both as samples and as state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "rhombel_core/eq/eq.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using rhombel_core::eq::BAND_COUNT;
using rhombel_core::eq::BANDS;
using rhombel_core::eq::Eq;
using rhombel_core::eq::response_db;
using rhombel_core::eq::Section;
using rhombel_core::eq::Settings;

// The measuring point is capped below Nyquist. At 22050 Hz the cap is 9922.5 Hz, so a band
// measured higher is checked there instead.
double measure_hz(std::size_t band, double rate) { return std::min(BANDS[band].measure_hz, 0.45 * rate); }

// A fixed seed repeats the same samples, which the bit-for-bit comparisons rely on. Values run
// from -1 up to 1.
std::vector<float> noise(std::size_t n, std::uint64_t seed) {
    rhombel_core::SplitMix64 rng(seed);
    std::vector<float> v(n);
    for (float& x : v) x = static_cast<float>(rng.next_f64() * 2.0 - 1.0);
    return v;
}

TEST(Eq, NoEqualiserWhenEverySettingIsNearZero) {
    EXPECT_FALSE(Eq::build(Settings{}, 48000.0).has_value());
    // Settings as small as 9e-7 dB count as zero, so rounding dust in a setting does not start an
    // equaliser.
    EXPECT_FALSE(Eq::build(Settings{5e-7, -5e-7, 0, 0, 0, 0, 0, 9e-7}, 48000.0).has_value());
    EXPECT_TRUE(Eq::build(Settings{0, 0, 0, 0.5, 0, 0, 0, 0}, 48000.0).has_value());
}

// Every band alone, both ways, at the usual rates: the fitted equaliser holds the band's
// setting at its measuring frequency and keeps the others' near 0 dB.
TEST(Eq, EachBandReachesItsSettingAtItsMeasuringFrequency) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (std::size_t band = 0; band < BAND_COUNT; ++band) {
            for (double gain : {-12.0, -6.0, 3.0, 12.0}) {
                Settings s{};
                s[band] = gain;
                const auto eq = Eq::build(s, rate);
                ASSERT_TRUE(eq.has_value());
                for (std::size_t j = 0; j < BAND_COUNT; ++j) {
                    const double want = j == band ? gain : 0.0;
                    // The response is that of all sections together, so a band left at zero is
                    // checked against the spill from the one that is set.
                    EXPECT_NEAR(response_db(eq->sections, measure_hz(j, rate), rate), want, 0.05)
                        << "band " << band << " gain " << gain << " rate " << rate << " at " << j;
                }
            }
        }
    }
}

TEST(Eq, MixedSettingsAreHeldTogether) {
    const double rate = 48000.0;
    const Settings s{6, -4, 2, -8, 0, 5, -3, 9};
    const auto eq = Eq::build(s, rate);
    ASSERT_TRUE(eq.has_value());
    for (std::size_t j = 0; j < BAND_COUNT; ++j) {
        // With eight bands pulling against each other the fit has more to balance, so the
        // allowance is wider than for a single band.
        EXPECT_NEAR(response_db(eq->sections, measure_hz(j, rate), rate), s[j], 0.25) << j;
    }
}

// Far below and far above every peak only the shelves act: the response flattens out at
// the fitted shelf gains, which stay close to the settings.
TEST(Eq, ShelvesHoldTheirPlateaus) {
    const double rate = 48000.0;
    Settings s{};
    s[0] = 9.0;
    s[7] = -6.0;
    const auto eq = Eq::build(s, rate);
    ASSERT_TRUE(eq.has_value());
    // Fitting the same settings again gives the gains used by build. The plateaus are compared
    // with these, because the shelves' far ends follow the fitted gains and not the settings.
    const Settings w = Eq::fit(s, rate);
    EXPECT_NEAR(response_db(eq->sections, 1.0, rate), w[0], 0.01);
    EXPECT_NEAR(response_db(eq->sections, 2.0, rate), w[0], 0.02);
    EXPECT_NEAR(response_db(eq->sections, 23990.0, rate), w[7], 0.01);
    EXPECT_NEAR(response_db(eq->sections, 23000.0, rate), w[7], 0.1);
    EXPECT_NEAR(w[0], 9.0, 1.5);
    EXPECT_NEAR(w[7], -6.0, 1.5);
    // Near the measuring range the settings themselves are met, even though the plateaus beyond
    // may differ from them by up to 1.5 dB.
    EXPECT_NEAR(response_db(eq->sections, 40.0, rate), 9.0, 0.25);
    EXPECT_NEAR(response_db(eq->sections, 12000.0, rate), -6.0, 0.25);
}

TEST(Eq, NeighboursMoveToHoldTheirOwnFrequencies) {
    Settings s{};
    s[4] = 6.0;
    const Settings w = Eq::fit(s, 48000.0);
    EXPECT_GT(w[4], 6.0);  // the band's own gain overshoots to pay for its neighbours
    // The raised band spills into its neighbours, whose settings are 0, so they must be turned
    // down to cancel it.
    EXPECT_LT(w[3], -1e-4);
    EXPECT_LT(w[5], -1e-4);
    const auto eq = Eq::build(s, 48000.0);
    ASSERT_TRUE(eq.has_value());
    std::size_t expected = 0;
    // A fitted gain of 1e-4 dB or less gets no section, so the number of sections follows from the
    // fit and not from the number of bands set.
    for (double g : w) expected += std::abs(g) > 1e-4 ? 1 : 0;
    EXPECT_GT(expected, 1u);
    EXPECT_EQ(eq->sections.size(), expected);
    EXPECT_EQ(eq->state.size(), expected);
}

TEST(Eq, SettingsOutsideTheRangeAreClamped) {
    Settings over{}, at{};
    over[2] = 13.0;
    at[2] = 12.0;
    // Exact equality holds because clamping happens before the fit: 13 becomes 12, and both runs
    // start from the same numbers.
    EXPECT_EQ(Eq::fit(over, 48000.0), Eq::fit(at, 48000.0));
    over[6] = -30.0;
    at[6] = -12.0;
    EXPECT_EQ(Eq::fit(over, 48000.0), Eq::fit(at, 48000.0));
}

TEST(Eq, LowRateCapsTheMeasuringFrequencyNotTheShelfCorner) {
    const double rate = 22050.0;
    Settings s{};
    s[7] = 6.0;
    const auto eq = Eq::build(s, rate);
    ASSERT_TRUE(eq.has_value());
    // Here the check is made at 0.45 * 22050 = 9922.5 Hz, where the shelf must already give its
    // setting.
    EXPECT_NEAR(response_db(eq->sections, 0.45 * rate, rate), 6.0, 0.25);
    // The shelf alone is halfway up at its own corner, which stays at 5657 Hz.
    const Section shelf(7, 6.0, rate);
    // Half of the 6 dB gain is 3 dB. Had the corner been moved along with the measuring frequency,
    // this point would read differently.
    EXPECT_NEAR(response_db({shelf}, 5656.85424949238, rate), 3.0, 0.01);
}

TEST(Eq, FlatSectionsPassSoundBitForBit) {
    Eq eq;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) eq.sections.emplace_back(b, 0.0, 48000.0);
    // The sections were added by hand, so the state must be sized by hand as well, one zeroed
    // entry per section.
    eq.state.assign(eq.sections.size(), {0.0, 0.0, 0.0, 0.0});
    auto left = noise(1024, 1), right = noise(1024, 2);
    const auto l0 = left, r0 = right;
    eq.process(left.data(), right.data(), left.size());
    EXPECT_EQ(left, l0);
    EXPECT_EQ(right, r0);

    Eq empty;  // an equaliser whose fit left no section
    // Without sections there is no state either, and the samples must come back untouched.
    empty.process(left.data(), right.data(), left.size());
    EXPECT_EQ(left, l0);
}

TEST(Eq, SilenceLeavesStateAtZero) {
    auto eq = Eq::build(Settings{3, 0, 0, 0, 0, 0, 0, -3}, 48000.0);
    ASSERT_TRUE(eq.has_value());
    std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
    eq->process(left.data(), right.data(), left.size());
    // Exact zeros matter, since silence with empty memory is the case where a channel's work can
    // be skipped.
    for (const auto& st : eq->state) EXPECT_EQ(st, (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));
}

TEST(Eq, ChannelsKeepSeparateState) {
    auto eq = Eq::build(Settings{3, 0, 0, 6, 0, 0, 0, -3}, 48000.0);
    ASSERT_TRUE(eq.has_value());
    auto left = noise(1024, 3);
    std::vector<float> right(1024, 0.0f);
    eq->process(left.data(), right.data(), left.size());
    for (const auto& st : eq->state) {
        // In each entry the first two values belong to the left channel and the last two to the
        // right.
        EXPECT_NE(st[0], 0.0);
        EXPECT_EQ(st[2], 0.0);
        EXPECT_EQ(st[3], 0.0);
    }
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 0.0f; }));
}

TEST(Eq, StateCarriesAcrossBlocks) {
    const auto built = Eq::build(Settings{2, -3, 4, 0, 1, 0, -5, 6}, 44100.0);
    ASSERT_TRUE(built.has_value());
    // Each copy has its own memory, so running one cannot disturb the other.
    Eq whole = *built, split = *built;
    auto l1 = noise(2048, 4), r1 = noise(2048, 5);
    auto l2 = l1, r2 = r1;
    whole.process(l1.data(), r1.data(), 2048);
    split.process(l2.data(), r2.data(), 1000);
    // The second call continues at sample 1000 with the state left by the first, and 1000 + 1048
    // covers the same 2048 samples. Any reset between calls would show from that point on.
    split.process(l2.data() + 1000, r2.data() + 1000, 1048);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(Eq, SineComesOutWithTheBandGain) {
    const double rate = 48000.0;
    auto eq = Eq::build(Settings{0, 0, 0, 0, 6, 0, 0, 0}, rate);
    ASSERT_TRUE(eq.has_value());
    const std::size_t n = 24000;
    std::vector<float> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = right[i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate));
    }
    eq->process(left.data(), right.data(), n);
    float peak = 0.0f;
    // The measurement waits for the second half, when the filters have settled to a steady sine.
    for (std::size_t i = n / 2; i < n; ++i) peak = std::max(peak, std::abs(left[i]));
    // An amplitude rising from 0.25 to about 0.5 is a factor of 2, or about 6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(peak / 0.25), 6.0, 0.25);
}

}  // namespace

namespace {

// The equaliser's block step written the plain way: every section, left then right, a
// channel skipped only when its memory and its samples are all zero.
void plain_process(Eq& eq, std::vector<float>& left, std::vector<float>& right) {
    for (std::size_t k = 0; k < eq.sections.size(); ++k) {
        for (int ch = 0; ch < 2; ++ch) {
            auto& x = ch == 0 ? left : right;
            // Channel 0 uses values 0 and 1 of the entry and channel 1 uses 2 and 3. They are
            // references, so process updates the stored state directly.
            double& s1 = eq.state[k][2 * ch];
            double& s2 = eq.state[k][2 * ch + 1];
            // Silent samples alone are not enough to skip: a section with memory left from earlier
            // sound still rings and must run.
            if (s1 == 0.0 && s2 == 0.0 && std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; })) {
                continue;
            }
            // Each section finishes the block and rounds to float before the next one reads it.
            // Keeping doubles between sections would give different bits.
            for (float& v : x) v = static_cast<float>(eq.sections[k].process(v, s1, s2));
        }
    }
}

// Blocks of silence, one-sided sound and sound on both sides, in turn: the block step
// gives the plain step's samples and state bit for bit.
TEST(Eq, BlockStepMatchesThePlainStep) {
    const auto built = Eq::build(Settings{-2, 3, 0, 4, -6, 2, 0, 5}, 48000.0);
    ASSERT_TRUE(built.has_value());
    Eq fast = *built, plain = *built;
    const std::vector<float> quiet(512, 0.0f);
    // The order matters: silence first tests the skip, and silence after sound tests the ringing
    // out. One-sided blocks come while the other channel is silent, and the last block lets both
    // sides ring.
    const std::vector<std::pair<bool, bool>> pattern = {{false, false}, {true, false}, {false, false},
                                                        {false, true},  {true, true},  {false, false}};
    std::uint64_t seed = 10;
    for (auto [l_on, r_on] : pattern) {
        // The seed moves on for each noisy channel, so no two of them carry the same samples.
        auto l = l_on ? noise(512, seed++) : quiet;
        auto r = r_on ? noise(512, seed++) : quiet;
        auto pl = l, pr = r;
        fast.process(l.data(), r.data(), l.size());
        plain_process(plain, pl, pr);
        EXPECT_EQ(l, pl);
        EXPECT_EQ(r, pr);
        // Comparing the state after each block catches a difference in the block where it arises,
        // before it can be heard in the samples.
        EXPECT_EQ(fast.state, plain.state);
    }
}

}  // namespace
