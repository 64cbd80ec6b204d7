// Integrated loudness and true peak, against the standard's test signals generated here.
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/k_weighting.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using namespace rhombel_core::loudness;
constexpr double MINUS_INF = -std::numeric_limits<double>::infinity();

// A sine of `seconds` at `level_db` (peak, dBFS) appended to `out`.
void append_sine(std::vector<float>& out, double rate, double hz, double level_db, double seconds, double phase = 0.0) {
    const double amp = std::pow(10.0, level_db / 20.0);
    const auto n = static_cast<std::size_t>(std::llround(seconds * rate));
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<float>(
            amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(start + i) / rate + phase)));
}

struct Segment {
    double level_db;
    double seconds;
};

double loudness_of_sine_sequence(const std::vector<Segment>& segments, double rate = 48000) {
    std::vector<float> x;
    for (const auto& s : segments) append_sine(x, rate, 1000.0, s.level_db, s.seconds);
    return integrated(x, x, rate);
}

TEST(KWeighting, MatchesTheStandardsCoefficientsAt48k) {
    const auto shelf = KWeighting::shelf(48000);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-8);
    const auto hp = KWeighting::high_pass(48000);
    EXPECT_EQ(hp.b0, 1.0);
    EXPECT_EQ(hp.b1, -2.0);
    EXPECT_EQ(hp.b2, 1.0);
    EXPECT_NEAR(hp.a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR(hp.a2, 0.99007225036621, 1e-8);
}

TEST(KWeighting, HasTheCurvesShapeAtEveryRate) {
    // About +4 dB high in the band, near 0 dB at 1 kHz, falling off under 40 Hz.
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        const auto gain_db = [&](double hz) {
            const double w = 2 * std::numbers::pi * hz / rate;
            return 10 * std::log10(KWeighting::shelf(rate).power(w) * KWeighting::high_pass(rate).power(w));
        };
        EXPECT_NEAR(gain_db(1000), 0.7, 0.1) << rate;
        EXPECT_NEAR(gain_db(10000), 4.0, 0.1) << rate;
        EXPECT_LT(gain_db(20), -5.0) << rate;
    }
}

TEST(Integrated, StandardsStereoSineCases) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        double lufs;
    };
    const Case cases[] = {
        {"-23 dBFS for 20 s", {{-23, 20}}, -23.0},
        {"-33 dBFS for 20 s", {{-33, 20}}, -33.0},
        {"relative gate", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
        {"absolute and relative gate", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0},
        {"level steps", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(loudness_of_sine_sequence(c.segments), c.lufs, 0.1) << c.what;
}

TEST(Integrated, FullScaleSineInBothChannelsIsAboutZero) {
    for (const double rate : {48000.0, 44100.0, 96000.0}) {
        std::vector<float> x;
        append_sine(x, rate, 997.0, 0.0, 2.0);
        EXPECT_NEAR(integrated(x, x, rate), 0.0, 0.05) << rate;
        const std::vector<float> silent(x.size(), 0.0f);
        EXPECT_NEAR(integrated(x, silent, rate), -3.01, 0.05) << "one channel, " << rate;
    }
}

TEST(Integrated, UnmeasurableInputIsMinusInfinity) {
    std::vector<float> tone;
    append_sine(tone, 48000, 1000, -20, 1.0);
    const std::vector<float> short_tone(tone.begin(), tone.begin() + 19199);
    const std::vector<float> just_long_enough(tone.begin(), tone.begin() + 19200);
    EXPECT_EQ(integrated(short_tone, short_tone, 48000), MINUS_INF) << "under 0.4 s";
    EXPECT_TRUE(std::isfinite(integrated(just_long_enough, just_long_enough, 48000)));
    const std::vector<float> silence(480000, 0.0f);
    EXPECT_EQ(integrated(silence, silence, 48000), MINUS_INF) << "silence";
    EXPECT_EQ(integrated({}, {}, 48000), MINUS_INF);
    std::vector<float> whisper;
    append_sine(whisper, 48000, 1000, -75, 2.0);
    EXPECT_EQ(integrated(whisper, whisper, 48000), MINUS_INF) << "under the absolute gate";
    for (const double rate : {0.0, -48000.0, 4.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(integrated(tone, tone, rate), MINUS_INF) << rate;
}

TEST(Integrated, MeasuresTheCommonLengthOnly) {
    std::vector<float> left, right;
    append_sine(left, 48000, 1000, -23, 3.0);
    append_sine(right, 48000, 1000, -23, 3.0);
    left.resize(left.size() + 48000, 0.9f);  // a loud tail the right channel does not have
    const double common = integrated(std::span(left).first(right.size()), right, 48000);
    EXPECT_EQ(integrated(left, right, 48000), common);
    EXPECT_EQ(integrated(right, left, 48000), common);
    EXPECT_NEAR(common, -23.0, 0.1);
}

// A sine with 10 ms raised-cosine fades at both ends.
std::vector<float> faded_sine(double rate, double cycles_per_sample, double amp, double phase_deg,
                              double seconds = 1.0) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto fade = static_cast<std::size_t>(0.01 * rate);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = amp * std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(i) +
                                  phase_deg * std::numbers::pi / 180.0);
        const std::size_t edge = std::min(i, n - 1 - i);
        if (edge < fade) v *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / fade);
        x[i] = static_cast<float>(v);
    }
    return x;
}

TEST(TruePeak, StandardsSineCasesWithinTolerance) {
    struct Case {
        const char* what;
        double cycles_per_sample;
        double amp;
        double phase_deg;
        double want_db;
    };
    const Case cases[] = {
        {"fs/4, 0.5, 0 deg", 0.25, 0.5, 0, -6.0},
        {"fs/4, 0.5, 45 deg", 0.25, 0.5, 45, -6.0},
        {"fs/6, 0.5, 60 deg", 1.0 / 6, 0.5, 60, -6.0},
        {"fs/8, 0.5, 67.5 deg", 0.125, 0.5, 67.5, -6.0},
        {"fs/4, 1.41, 45 deg", 0.25, 1.41, 45, 3.0},
        {"fs/4, full scale, 45 deg: crests midway", 0.25, 1.0, 45, 0.0},
        {"997 Hz full scale", 997.0 / 48000, 1.0, 10, 0.0},
        {"5 kHz at -12 dB", 5000.0 / 48000, 0.25119, 33, -12.0},
        {"11 kHz at -3 dB", 11000.0 / 48000, 0.70795, 71, -3.0},
    };
    for (const auto& c : cases) {
        const auto x = faded_sine(48000, c.cycles_per_sample, c.amp, c.phase_deg);
        const double tp = true_peak_db(x, x);
        EXPECT_LE(tp, c.want_db + 0.2) << c.what;
        EXPECT_GE(tp, c.want_db - 0.4) << c.what;
    }
    // The crests-midway case: no sample reaches -3 dB, yet about 0 dB true peak.
    const auto mid = faded_sine(48000, 0.25, 1.0, 45);
    float largest = 0;
    for (const float v : mid) largest = std::max(largest, std::fabs(v));
    EXPECT_LT(20 * std::log10(largest), -3.0);
}

TEST(TruePeak, NeverBelowTheLargestSampleAndCountsEverySample) {
    rhombel_core::SplitMix64 rng(5);
    std::vector<float> noise(5000);
    for (auto& v : noise) v = static_cast<float>(rng.next_f64() * 1.6 - 0.8);
    noise[1234] = 1.0f;
    EXPECT_GE(true_peak_db(noise, noise), 0.0);

    // Different lengths: the peak at the end of the longer list counts.
    std::vector<float> left(100, 0.0f), right(1000, 0.0f);
    right.back() = 0.5f;
    EXPECT_NEAR(true_peak_db(left, right), 20 * std::log10(0.5), 1e-6);
    EXPECT_NEAR(true_peak_db(right, left), 20 * std::log10(0.5), 1e-6);
    // Lists shorter than the filter contribute their samples only.
    const std::vector<float> one = {0.25f}, few = {0.1f, -0.5f, 0.2f};
    EXPECT_NEAR(true_peak_db(one, few), 20 * std::log10(0.5), 1e-6);
    // A NaN sample is passed over.
    std::vector<float> with_nan = {0.1f, std::nanf(""), -0.3f};
    EXPECT_NEAR(true_peak_db(with_nan, {}), 20 * std::log10(0.3), 1e-6);
}

TEST(TruePeak, SilenceIsMinusInfinity) {
    EXPECT_EQ(true_peak_db({}, {}), MINUS_INF);
    const std::vector<float> zeros(1000, 0.0f);
    EXPECT_EQ(true_peak_db(zeros, zeros), MINUS_INF);
}

TEST(TruePeak, SkipsWindowsWhoseSamplesLieWellUnderThePeakSoFar) {
    // A burst whose band-limited wave rises to about 1.3 between two samples of 0.65,
    // while no sample of it exceeds 0.65. Alone, it measures about +2.4 dB.
    const float pattern[] = {-1, 1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1, 1, -1};
    std::vector<float> burst(20, 0.0f);
    for (const float v : pattern) burst.push_back(0.65f * v);
    burst.resize(burst.size() + 20, 0.0f);
    EXPECT_GT(true_peak_db(burst, {}), 2.0);
    // With a lone sample of 1.0 elsewhere in the channel the peak so far is 1.0, more than
    // 1.5 times every sample of the burst: its windows are skipped and never looked at.
    auto with_click = burst;
    with_click.insert(with_click.begin(), 40, 0.0f);
    with_click.insert(with_click.begin(), 1.0f);
    EXPECT_EQ(true_peak_db(with_click, {}), 0.0);
    // The right channel is measured with the left's peak already in hand.
    EXPECT_EQ(true_peak_db(std::vector<float>{1.0f}, burst), 0.0);
}

}  // namespace

namespace {

TEST(FineTruePeak, ReadsTheCrestWhereTheFourTimesMeasureFallsShort) {
    // Sines up to 0.46 of the rate: every phase of the crests comes by.
    for (const double cycles : {997.0 / 48000, 0.1, 0.2, 0.3, 0.375, 0.4375, 0.46}) {
        const auto x = faded_sine(48000, cycles, 0.5, 31.0);
        EXPECT_NEAR(fine_true_peak_db(x, x), 20 * std::log10(0.5), 0.005) << cycles;
    }
    // One band-limited crest of 0.5 (a windowed sinc pulse, bandwidth `band` of the rate's
    // half) at `at`, between samples: a single crest, as a drum's attack has, which the
    // four-times points miss by as much as it falls between them.
    const auto pulse = [](double band, double at) {
        std::vector<float> x(1000);
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double t = static_cast<double>(n) - at;
            const double pt = std::numbers::pi * band * t;
            const double window = std::abs(t) < 400 ? 0.5 + 0.5 * std::cos(std::numbers::pi * t / 400) : 0.0;
            x[n] = static_cast<float>(0.5 * (t == 0 ? 1.0 : std::sin(pt) / pt) * window);
        }
        return x;
    };
    double coarse_short = 0.0;
    for (const double band : {0.3, 0.6, 0.9}) {
        for (const double at : {500.0, 500.03, 500.0625, 500.1, 500.125, 500.2, 500.31, 500.5}) {
            const auto x = pulse(band, at);
            EXPECT_NEAR(fine_true_peak_db(x, {}), 20 * std::log10(0.5), 0.005) << band << " at " << at;
            coarse_short = std::max(coarse_short, 20 * std::log10(0.5) - true_peak_db(x, {}));
        }
    }
    EXPECT_GT(coarse_short, 0.1) << "no case shows what the fine meter is for";
}

TEST(FineTruePeak, EdgesSilenceAndTheSkipRule) {
    const double half = 20 * std::log10(0.5);
    // Silence, empty lists, NaN samples passed over.
    EXPECT_EQ(fine_true_peak_db({}, {}), MINUS_INF);
    const std::vector<float> zeros(1000, 0.0f);
    EXPECT_EQ(fine_true_peak_db(zeros, zeros), MINUS_INF);
    const std::vector<float> with_nan = {0.1f, std::nanf(""), -0.3f};
    EXPECT_NEAR(fine_true_peak_db(with_nan, {}), 20 * std::log10(0.3), 1e-6);
    // Every sample of lists of any length counts, the longer one's last too.
    std::vector<float> left(100, 0.0f), right(1000, 0.0f);
    right.back() = 0.5f;
    EXPECT_NEAR(fine_true_peak_db(left, right), half, 1e-6);
    EXPECT_NEAR(fine_true_peak_db(right, left), half, 1e-6);

    // Two samples of 0.5 at the very end, then silence: the band-limited wave between them
    // rises over 0.5, as it does with the silence written out; the list's ends are looked at.
    const std::vector<float> pair = {0.0f, 0.5f, 0.5f};
    std::vector<float> padded = pair;
    padded.insert(padded.begin(), 100, 0.0f);
    padded.resize(padded.size() + 100, 0.0f);
    const double at_end = fine_true_peak_db(pair, {});
    EXPECT_GT(at_end, half + 0.5);
    EXPECT_EQ(at_end, fine_true_peak_db(padded, {}));

    // A burst whose wave rises to about 1.3 between samples of 0.65, behind a lone sample
    // of 1.0: more than 1.5 times the burst's samples, so its windows are skipped.
    const float pattern[] = {-1, 1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1, 1, -1};
    std::vector<float> burst(40, 0.0f);
    for (const float v : pattern) burst.push_back(0.65f * v);
    burst.resize(burst.size() + 40, 0.0f);
    EXPECT_GT(fine_true_peak_db(burst, {}), 2.0);
    EXPECT_EQ(fine_true_peak_db(std::vector<float>{1.0f}, burst), 0.0);
}

}  // namespace
