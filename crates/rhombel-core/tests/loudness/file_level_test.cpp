// Levelling a finished render to a file level, its report, and the file endings.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using namespace rhombel_core::loudness;
constexpr double RATE = 48000;

struct Stereo {
    std::vector<float> left, right;
};

void scale_to(Stereo& s, double gain_db) {
    const auto f = static_cast<float>(std::pow(10.0, gain_db / 20.0));
    for (float& v : s.left) v *= f;
    for (float& v : s.right) v *= f;
}

// Sparse drum-like hits: noise bursts with a fast decay every 1.5 s, over a 220 Hz bed
// of amplitude `bed`, scaled so that the true peak is `peak_db`.
Stereo sparse_hits(double seconds, double peak_db, double bed = 0.0) {
    rhombel_core::SplitMix64 rng(2024);
    const auto n = static_cast<std::size_t>(seconds * RATE);
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    double nl = 0, nr = 0;  // noise through a gentle low-pass, as a drum's would be
    for (std::size_t i = 0; i < n; ++i) {
        const double since = static_cast<double>(i % 72000) / RATE;
        const double env = std::exp(-since / 0.03);
        const double tone = bed * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / RATE);
        nl += 0.3 * ((rng.next_f64() * 2 - 1) - nl);
        nr += 0.3 * ((rng.next_f64() * 2 - 1) - nr);
        s.left[i] = static_cast<float>(nl * env + tone);
        s.right[i] = static_cast<float>(nr * env + tone);
    }
    scale_to(s, peak_db - fine_true_peak_db(s.left, s.right));
    return s;
}

// Hits every `period` seconds, as sparse_hits.
Stereo busy_hits(double seconds, double peak_db, double bed, double period) {
    rhombel_core::SplitMix64 rng(2024);
    const auto n = static_cast<std::size_t>(seconds * RATE);
    const auto every = static_cast<std::size_t>(period * RATE);
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    double nl = 0, nr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double since = static_cast<double>(i % every) / RATE;
        const double env = std::exp(-since / 0.03);
        const double tone = bed * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / RATE);
        nl += 0.3 * ((rng.next_f64() * 2 - 1) - nl);
        nr += 0.3 * ((rng.next_f64() * 2 - 1) - nr);
        s.left[i] = static_cast<float>(nl * env + tone);
        s.right[i] = static_cast<float>(nr * env + tone);
    }
    scale_to(s, peak_db - fine_true_peak_db(s.left, s.right));
    return s;
}

TEST(LevelToTrial, ReachesTheTargetWithPeaksHeldAtMinusOne) {
    for (const double target : {-14.0, -16.0, -18.0}) {
        // About -29 LUFS with its true peak at -10 dB: Gmax = 12 - 1 + 10 = 21.
        Stereo s = sparse_hits(6.0, -10.0, 0.08);
        const double before = integrated(s.left, s.right, RATE);
        ASSERT_LT(before, -28.0) << "a quiet, sparse render";
        const std::size_t n = s.left.size();
        const auto r = level_to_trial(s.left, s.right, RATE, target, 12.0, 0.2);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(s.left.size(), n);
        EXPECT_EQ(r->before, before);
        EXPECT_NEAR(integrated(s.left, s.right, RATE), target, 0.1) << target;
        EXPECT_NEAR(r->after, target, 0.1);
        EXPECT_LE(fine_true_peak_db(s.left, s.right), HELD_PEAK_DB + 1e-4);
        EXPECT_LE(r->peak, HELD_PEAK_DB + 1e-9);
        EXPECT_GT(r->reduction, 0.05) << "the limiter works";
        EXPECT_GT(r->limited, 0.0);
        EXPECT_LT(r->limited, 1.0);
        EXPECT_FALSE(r->loud_as_it_goes);
        EXPECT_NE(r->says().find("limiter up to"), std::string::npos) << r->says();
    }
}

TEST(LevelToTrial, FirstGainIsTheMissCappedByTheMostLimiting) {
    // A render that needs no limiting at its target: one pass, its gain the plain miss,
    // and the output lines up with the input.
    Stereo s = sparse_hits(3.0, -20.0, 0.3);  // about -31 LUFS
    const Stereo in = s;
    const double before = integrated(s.left, s.right, RATE);
    const double target = before + 6.0;  // peak ends near -14 dB, far under the ceiling
    const auto r = level_to_trial(s.left, s.right, RATE, target, 12.0, 0.2);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->gain, 6.0);
    EXPECT_EQ(r->reduction, 0.0);
    EXPECT_EQ(r->limited, 0.0);
    EXPECT_EQ(r->says().find("limiter"), std::string::npos);
    EXPECT_NE(r->says().find("no limiting"), std::string::npos);
    const auto g = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    for (std::size_t i = 0; i < s.left.size(); i += 997) {
        EXPECT_EQ(s.left[i], in.left[i] * g) << i;
        EXPECT_EQ(s.right[i], in.right[i] * g) << i;
    }
}

TEST(LevelToTrial, StopsWhereMoreGainIsNoLouderAndSaysSo) {
    // Lone hits in silence at 0 dB true peak and about -19 LUFS: reaching -5 LUFS would
    // take far more than 12 dB of limiting. The limiter's release outlasts each hit, so
    // every hit comes out at the held peak whatever the gain: no gain, up to Gmax = 12 +
    // HELD_PEAK_DB - p0 or past it, is louder than another by more than the search's
    // tolerance. The search keeps a gain within the limiting allowed, and the line says
    // that more gain, not the limiting allowed, held it.
    Stereo s = sparse_hits(6.0, 0.0);
    const double p0 = fine_true_peak_db(s.left, s.right);
    const auto r = level_to_trial(s.left, s.right, RATE, -5.0, 12.0, 0.2);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->loud_as_it_goes);
    EXPECT_LE(r->gain, 12.0 + HELD_PEAK_DB - p0 + 1e-9);
    EXPECT_LT(r->after, -6.0);
    EXPECT_NEAR(integrated(s.left, s.right, RATE), r->after, 1e-9);
    EXPECT_LE(r->peak, HELD_PEAK_DB + 1e-9);
    EXPECT_FALSE(r->most_limiting_held);
    EXPECT_TRUE(
        r->says().ends_with(" (as loud as it goes: more gain makes it no louder, the limiter holding the "
                            "level down after each peak)"))
        << r->says();
}

TEST(LevelToTrial, ALouderTargetNeverEndsQuieter) {
    // Hits every half second over a low bed, true peak -10 dB at about -28 LUFS, so
    // Gmax = 21 dB. At -10 LUFS the first pass (at the plain miss, below Gmax) falls
    // short by more than the room left under Gmax: the search must still try Gmax before
    // it says the target is out of reach, or it ends quieter than it does at -14.
    const Stereo in = busy_hits(6.0, -10.0, 0.08, 0.5);
    const double gmax = 12.0 + HELD_PEAK_DB - fine_true_peak_db(in.left, in.right);
    std::vector<std::pair<double, Levelled>> results;
    for (const double target : {-18.0, -16.0, -14.0, -10.0}) {
        Stereo s = in;
        const auto r = level_to_trial(s.left, s.right, RATE, target, 12.0, 0.2);
        ASSERT_TRUE(r.has_value());
        EXPECT_LE(r->peak, HELD_PEAK_DB + 1e-9) << target;
        EXPECT_LE(fine_true_peak_db(s.left, s.right), HELD_PEAK_DB + 1e-4) << target;
        EXPECT_NEAR(integrated(s.left, s.right, RATE), r->after, 0.05) << target;
        if (r->loud_as_it_goes) {
            // Only a pass within the search's last halving under Gmax may say so.
            EXPECT_LE(r->gain, gmax) << target;
            EXPECT_GT(r->gain, gmax - 0.1) << "only a pass at Gmax may say so: " << target;
            EXPECT_LT(r->after, target - 0.05);
        }
        results.emplace_back(target, *r);
    }
    const Levelled& loudest = results.back().second;
    ASSERT_TRUE(loudest.loud_as_it_goes) << "-10 LUFS is out of reach: " << loudest.says();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& [target, r] = results[i];
        if (i > 0) {
            EXPECT_GE(r.after, results[i - 1].second.after - 0.05)
                << target << " ends quieter than the target below it";
        }
        if (target < loudest.after - 0.1) {
            EXPECT_FALSE(r.loud_as_it_goes) << target;
            EXPECT_NEAR(r.after, target, 0.1) << "a target within the limiting allowed is reached";
        }
    }
}

TEST(LevelToTrial, NoLimitingAllowedStopsAtThePeaksRoom) {
    // A most limiting of 0 dB: the gain never passes the one that brings the true peak
    // to -1 dB, even when the first pass falls short below it.
    Stereo s = busy_hits(4.0, -10.0, 0.08, 0.5);
    const double peaks_room = HELD_PEAK_DB - fine_true_peak_db(s.left, s.right);
    const auto r = level_to_trial(s.left, s.right, RATE, -10.0, 0.0, 0.2);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->gain, peaks_room);
    EXPECT_TRUE(r->loud_as_it_goes);
    EXPECT_TRUE(r->most_limiting_held) << "a louder gain lies past the limiting allowed";
    EXPECT_LT(r->after, -15.0);
}

TEST(LevelToTrial, ALouderRenderIsTurnedDownWithoutLimiting) {
    Stereo s = sparse_hits(3.0, -3.0, 0.4);
    const double before = integrated(s.left, s.right, RATE);
    ASSERT_GT(before, -20.0);
    const auto r = level_to_trial(s.left, s.right, RATE, -24.0, 12.0, 0.2);
    ASSERT_TRUE(r.has_value());
    EXPECT_LT(r->gain, 0.0);
    EXPECT_EQ(r->limited, 0.0);
    EXPECT_NE(r->says().find("no limiting"), std::string::npos) << r->says();
    EXPECT_NEAR(r->after, -24.0, 0.05);
}

TEST(LevelToTrial, QuietTargetsDownToTheGateAreMet) {
    // Near the gate a small gain step moves the measure far or leaves nothing above the
    // gate to measure: the search must still end at the target, never louder than its
    // input, and say the gain of the pass it kept.
    const Stereo in = busy_hits(6.0, -10.0, 0.02, 0.5);
    const double before = integrated(in.left, in.right, RATE);
    for (const double target : {-60.0, -65.0, -68.0, -69.0, -69.5, -69.9, -69.99}) {
        Stereo s = in;
        const auto r = level_to_trial(s.left, s.right, RATE, target, 12.0, 0.2);
        ASSERT_TRUE(r.has_value()) << target;
        EXPECT_NEAR(r->after, target, 0.05) << target << ": " << r->says();
        EXPECT_NEAR(integrated(s.left, s.right, RATE), r->after, 1e-9) << target;
        EXPECT_LT(r->gain, target - before + 10.0) << target;
        EXPECT_FALSE(r->loud_as_it_goes) << target;
        EXPECT_EQ(r->reduction, 0.0) << target;
        // The line's gain is the one applied: the input at that gain is the output.
        const auto g = static_cast<float>(std::pow(10.0, r->gain / 20.0));
        for (std::size_t i = 0; i < s.left.size(); i += 4999) EXPECT_EQ(s.left[i], in.left[i] * g) << target;
    }
}

TEST(LevelToTrial, UnmeasurableInputIsLeftAlone) {
    std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
    left[100] = 1e-4f;  // a lone click, far under the absolute gate
    const auto l0 = left;
    EXPECT_FALSE(level_to_trial(left, right, RATE, -14, 12, 0.2).has_value());
    EXPECT_EQ(left, l0);
    std::vector<float> tiny(1000, 0.1f);
    EXPECT_FALSE(level_to_trial(tiny, tiny, RATE, -14, 12, 0.2).has_value());
}

TEST(Levelled, SaysOneLine) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Levelled l;
        const char* want;
    };
    const Case cases[] = {
        {{-30.04, -14.02, -1.0, 16.0, 3.24, 0.126, false},
         "-14.0 LUFS, true peak -1.0 dB (+16.0 dB from -30.0 LUFS; limiter up to 3.2 dB, at work "
         "13% of the time)"},
        {{-20.0, -14.0, -7.46, 6.0, 0.049, 0.0, false},
         "-14.0 LUFS, true peak -7.5 dB (+6.0 dB from -20.0 LUFS; no limiting)"},
        {{-8.0, -14.0, 0.0, -6.0, -0.0, 0.0, false},
         "-14.0 LUFS, true peak +0.0 dB (-6.0 dB from -8.0 LUFS; no limiting)"},
        {{-40.0, -29.2, -1.0, 11.0, 12.0, 1.0, true, true},
         "-29.2 LUFS, true peak -1.0 dB (+11.0 dB from -40.0 LUFS; limiter up to 12.0 dB, at work "
         "100% of the time) (as loud as it goes with its peaks held to the limiter's most)"},
        {{-21.0, -15.5, -1.4, 15.9, 17.1, 0.92, true, false},
         "-15.5 LUFS, true peak -1.4 dB (+15.9 dB from -21.0 LUFS; limiter up to 17.1 dB, at work "
         "92% of the time) (as loud as it goes: more gain makes it no louder, the limiter holding the level down "
         "after each peak)"},
        {{-inf, -inf, -inf, 0.0, 0.0, 0.0, false},
         "-inf LUFS, true peak -inf dB (+0.0 dB from -inf LUFS; no limiting)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.l.says(), c.want);
}

TEST(FileLevel, SilenceIsReportedAndLeftAlone) {
    std::vector<float> left(96000, 0.0f), right(96000, 0.0f);
    EXPECT_EQ(FileLevel::Lufs(-14).apply(left, right, RATE), "silence");
    EXPECT_EQ(FileLevel::Peak().apply(left, right, RATE), "silence");
    EXPECT_EQ(FileLevel::EngineLevel().apply(left, right, RATE), "-inf LUFS, true peak -inf dB, at its own level");
    for (const float v : left) ASSERT_EQ(v, 0.0f);
}

TEST(FileLevel, PeakPutsTheTruePeakAtMinusOne) {
    Stereo s = sparse_hits(2.0, -7.3);
    const std::string said = FileLevel::Peak().apply(s.left, s.right, RATE);
    EXPECT_NEAR(fine_true_peak_db(s.left, s.right), HELD_PEAK_DB, 1e-4);
    const std::string lufs = fmt::format("{:.1f}", integrated(s.left, s.right, RATE));
    EXPECT_EQ(said, lufs + " LUFS, true peak -1.4 dB (+5.9 dB, no limiting)");
}

TEST(FileLevel, EngineLevelChangesNothingAndWarnsOfClipping) {
    Stereo s = sparse_hits(2.0, -6.0);
    const Stereo in = s;
    std::string said = FileLevel::EngineLevel().apply(s.left, s.right, RATE);
    EXPECT_EQ(s.left, in.left);
    EXPECT_EQ(said, fmt::format("{:.1f} LUFS, true peak -6.0 dB, at its own level", integrated(s.left, s.right, RATE)));
    scale_to(s, 7.0);
    said = FileLevel::EngineLevel().apply(s.left, s.right, RATE);
    EXPECT_NE(said.find("true peak +1.0 dB, at its own level CLIPPED: lower the levels (gain, or "
                        "the layers')"),
              std::string::npos)
        << said;
}

TEST(FileLevel, LufsIsTheSearchWithItsReport) {
    Stereo a = sparse_hits(4.0, -10.0), b = a;
    const std::string said = FileLevel::Lufs(-16).apply(a.left, a.right, RATE);
    const auto r = level_to_trial(b.left, b.right, RATE, -16, 12, 0.2);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(said, r->says());
    EXPECT_EQ(a.left, b.left);
}

TEST(FileChoices, FoundByTheirExactLabel) {
    EXPECT_EQ(find_file_level("-14 LUFS"), FileLevel::Lufs(-14.0));
    EXPECT_EQ(find_file_level("-18 LUFS"), FileLevel::Lufs(-18.0));
    EXPECT_EQ(find_file_level("peak -1 dB"), FileLevel::Peak());
    EXPECT_EQ(find_file_level("engine level"), FileLevel::EngineLevel());
    EXPECT_EQ(find_file_ending("ring out"), FileEnding::RingOut);
    EXPECT_EQ(find_file_ending("fade out"), FileEnding::FadeOut);
    for (const char* miss : {"Ring out", "ring out ", "", "-14 lufs", "Engine level"}) {
        EXPECT_FALSE(find_file_ending(miss).has_value()) << miss;
        EXPECT_FALSE(find_file_level(miss).has_value()) << miss;
    }
    EXPECT_EQ(FILE_LEVELS[0].label, "-14 LUFS");
    EXPECT_EQ(FILE_ENDINGS[1].label, "ring out");
}

TEST(FadeOut, FadesTheLastFourSecondsOfARenderThatStillSounds) {
    const std::size_t n = std::size_t{10} * 48000;
    std::vector<float> left(n, 0.5f), right(n, 0.0f);
    std::fill(left.end() - 4800, left.end(), 0.0f);
    right[n - 1000] = 2e-4f;  // only the right channel still sounds
    EXPECT_TRUE(fade_out_if_sounding(left, right, RATE));
    const std::size_t fade = 192000, first = n - fade;
    EXPECT_EQ(left[first - 1], 0.5f) << "untouched before the fade";
    EXPECT_NEAR(left[first], 0.5f, 1e-6f) << "the first faded frame is scaled by nearly 1";
    EXPECT_LT(left[first + 100], 0.5f);
    EXPECT_NEAR(left[first + fade / 2 - 1], 0.25f, 1e-6f);
    EXPECT_LT(right[n - 1000], 2e-4f);
    EXPECT_GT(right[n - 1000], 0.0f);
}

TEST(FadeOut, ShortRenderFadesOverItsWholeLengthToExactlyZero) {
    std::vector<float> left(48000, 0.5f), right(48000, -0.5f);
    EXPECT_TRUE(fade_out_if_sounding(left, right, RATE));
    EXPECT_NEAR(left[0], 0.5f, 1e-6f);
    EXPECT_EQ(left.back(), 0.0f);
    EXPECT_EQ(right.back(), 0.0f);
    for (std::size_t i = 1; i < left.size(); ++i) ASSERT_LE(left[i], left[i - 1]);
}

TEST(FadeOut, LeavesARenderThatHasDiedAlone) {
    struct Case {
        const char* what;
        std::vector<float> left, right;
        bool fades;
    };
    std::vector<float> died(48000, 0.3f);
    std::fill(died.end() - 4800, died.end(), 9.9e-5f);
    std::vector<float> nan_tail = died;
    nan_tail.back() = std::nanf("");
    std::vector<float> quiet_but_longer = died;
    quiet_but_longer.resize(60000, 0.5f);  // frames past the common length do not count
    const Case cases[] = {
        {"under 1e-4 in the last 0.1 s", died, died, false},
        {"a NaN counts as sounding", died, nan_tail, true},
        {"only the common length counts", quiet_but_longer, died, false},
        {"empty", {}, {}, false},
    };
    for (auto c : cases) {
        const auto before = c.left;
        EXPECT_EQ(fade_out_if_sounding(c.left, c.right, RATE), c.fades) << c.what;
        if (!c.fades) {
            EXPECT_EQ(c.left, before) << c.what;
        }
    }
}

}  // namespace
