// The loudness measurements, the loudness search, the file levels and the fade-out taken
// block by block, for a sound too long to hold: the same figures and the same samples as
// over the whole lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using namespace rhombel_core::loudness;
using Track = LevelStore::Track;
constexpr double RATE = 48000;

struct Stereo {
    std::vector<float> left, right;
};

// Noise hits with a fast decay every `period` frames over a 220 Hz bed, scaled so that the
// largest sample is `peak`; each hit's loudest frames sit at the frames in `edges` too.
Stereo hits(std::size_t frames, std::size_t period, float peak, std::span<const std::size_t> edges) {
    rhombel_core::SplitMix64 rng(77);
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    double nl = 0, nr = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double env = std::exp(-static_cast<double>(i % period) / (0.03 * RATE));
        const double tone = 0.05 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / RATE);
        nl += 0.4 * ((rng.next_f64() * 2 - 1) - nl);
        nr += 0.4 * ((rng.next_f64() * 2 - 1) - nr);
        s.left[i] = static_cast<float>(nl * env + tone);
        s.right[i] = static_cast<float>(nr * env + tone);
    }
    float most = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) most = std::max({most, std::fabs(s.left[i]), std::fabs(s.right[i])});
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] *= peak / most;
        s.right[i] *= peak / most;
    }
    // Full-scale peaks of opposite sign side by side, at and around the given frames.
    for (const std::size_t e : edges)
        for (std::size_t i = e > 0 ? e - 1 : 0; i <= e + 1 && i < frames; ++i) {
            s.left[i] = (i % 2 == 0 ? 1.0f : -1.0f) * peak;
            s.right[i] = (i % 2 == 0 ? -0.9f : 0.9f) * peak;
        }
    return s;
}

// The store kept in memory, with a short block so that a test has many block edges.
class MemoryStore final : public LevelStore {
public:
    MemoryStore(const Stereo& sound, std::size_t block) : block_(block), frames_(sound.left.size()) {
        tracks_[0][0] = sound.left;
        tracks_[0][1] = sound.right;
        tracks_[1][0].assign(frames_, std::nanf(""));
        tracks_[1][1].assign(frames_, std::nanf(""));
    }
    std::size_t frames() const override { return frames_; }
    std::size_t block_frames() const override { return block_; }
    rhombel_core::Status read(Track t, int c, std::size_t b, std::span<float> x) override {
        EXPECT_EQ(x.size(), std::min(block_, frames_ - b * block_));
        const auto& from = tracks_[static_cast<int>(t)][c];
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(b * block_), x.size(), x.begin());
        return {};
    }
    rhombel_core::Status write(Track t, int c, std::size_t b, std::span<const float> x) override {
        EXPECT_EQ(x.size(), std::min(block_, frames_ - b * block_));
        if (writes_left_ == 0) return rhombel_core::fail_text("No space left on device");
        --writes_left_;
        std::copy(x.begin(), x.end(),
                  tracks_[static_cast<int>(t)][c].begin() + static_cast<std::ptrdiff_t>(b * block_));
        return {};
    }
    // The levelled output: the track (the Pass track unless told) times the scale.
    Stereo output(std::optional<float> scale, Track track = Track::Pass) const {
        const auto t = static_cast<int>(track);
        Stereo s{tracks_[t][0], tracks_[t][1]};
        if (scale)
            for (auto* ch : {&s.left, &s.right})
                for (float& v : *ch) v *= *scale;
        return s;
    }
    std::size_t writes_left_ = static_cast<std::size_t>(-1);

private:
    std::size_t block_;
    std::size_t frames_;
    std::vector<float> tracks_[2][2];
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    // An empty list's data may be null, which memcmp must not be handed.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(StreamedMeasures, PiecesOfAnyLengthGiveTheWholeListsFigures) {
    // Loud hits, and a burst whose interpolated peak rises far over its samples ahead of
    // a louder lone sample in the left channel: with the channel's largest sample known
    // first, the burst's windows are skipped (the fine meter's rule), so it must be known
    // first here too.
    Stereo s = hits(48000, 7001, 0.5f, {});
    const float pattern[] = {-1, 1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1, 1, -1};
    for (std::size_t k = 0; k < 16; ++k) s.left[30000 + k] = 0.65f * pattern[k];
    s.left[40000] = 1.0f;
    const double loudness = integrated(s.left, s.right, RATE);
    const double peak = fine_true_peak_db(s.left, s.right);
    ASSERT_LT(std::fabs(peak), 0.001) << "the burst is passed over";

    for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 62u, 63u, 64u, 65u, 4800u, 4801u, 48000u}) {
        LoudnessMeter meter(RATE);
        float left_peak = 0.0f, right_peak = 0.0f;
        for (std::size_t at = 0; at < s.left.size(); at += piece) {
            const std::size_t n = std::min(piece, s.left.size() - at);
            meter.add(std::span(s.left).subspan(at, n), std::span(s.right).subspan(at, n));
            left_peak = largest_sample(left_peak, std::span(s.left).subspan(at, n));
            right_peak = largest_sample(right_peak, std::span(s.right).subspan(at, n));
        }
        EXPECT_EQ(meter.integrated(), loudness) << piece;
        FinePeakScan left(left_peak);
        for (std::size_t at = 0; at < s.left.size(); at += piece)
            left.add(std::span(s.left).subspan(at, std::min(piece, s.left.size() - at)));
        left.finish();
        FinePeakScan right(std::max(left.found(), right_peak));
        for (std::size_t at = 0; at < s.right.size(); at += piece)
            right.add(std::span(s.right).subspan(at, std::min(piece, s.right.size() - at)));
        right.finish();
        EXPECT_EQ(peak_db(right.found()), peak) << piece;
    }

    // Without the lone sample the burst is looked at, across any piece edge.
    s.left[40000] = 0.0f;
    const double burst = fine_true_peak_db(s.left, s.right);
    ASSERT_GT(burst, 2.0);
    for (const std::size_t piece : {1u, 5u, 63u, 64u, 30008u}) {
        FinePeakScan left(largest_sample(0.0f, s.left));
        for (std::size_t at = 0; at < s.left.size(); at += piece)
            left.add(std::span(s.left).subspan(at, std::min(piece, s.left.size() - at)));
        left.finish();
        FinePeakScan right(largest_sample(left.found(), s.right));
        right.add(s.right);
        right.finish();
        EXPECT_EQ(peak_db(right.found()), burst) << piece;
    }
}

TEST(LevelStored, GivesLevelToTrialsFiguresAndSamplesWithPeaksAtBlockEdges) {
    // The limiter's look-ahead (240 frames at 48 kHz) carries state over every block edge:
    // full-scale peaks sit on the edges of 512-frame blocks, within the look-ahead before
    // and after them, and in the last frames of the sound.
    const std::size_t frames = 512 * 200 + 77;
    std::vector<std::size_t> edges;
    for (std::size_t b = 1; b < 200; b += 3) edges.push_back(b * 512 + (b % 7 == 0 ? 0 : b % 2 == 0 ? 239 : 511));
    edges.push_back(frames - 2);
    struct Case {
        const char* name;
        float peak;
        double target;
        double most;
        double release;
    };
    const Case cases[] = {
        {"hard limiting over many passes", 0.2f, -8.0, 12.0, 0.2},
        {"as loud as it goes", 0.9f, -3.0, 4.0, 0.05},
        {"turned down, nothing limited", 0.9f, -30.0, 12.0, 0.2},
        {"a fast release", 0.3f, -12.0, 12.0, 0.001},
    };
    for (const Case& c : cases) {
        for (const std::size_t block : {256u, 512u, 65536u}) {
            const Stereo in = hits(frames, 9001, c.peak, edges);
            Stereo whole = in;
            const auto expected = level_to_trial(whole.left, whole.right, RATE, c.target, c.most, c.release);
            ASSERT_TRUE(expected.has_value()) << c.name;
            MemoryStore store(in, block);
            const auto got = level_stored(store, RATE, c.target, c.most, c.release);
            ASSERT_TRUE(got.has_value()) << c.name;
            ASSERT_TRUE(got->has_value()) << c.name;
            const Levelled& l = (*got)->levelled;
            EXPECT_EQ(l.before, expected->before) << c.name;
            EXPECT_EQ(l.after, expected->after) << c.name;
            EXPECT_EQ(l.peak, expected->peak) << c.name;
            EXPECT_EQ(l.gain, expected->gain) << c.name;
            EXPECT_EQ(l.reduction, expected->reduction) << c.name;
            EXPECT_EQ(l.limited, expected->limited) << c.name;
            EXPECT_EQ(l.loud_as_it_goes, expected->loud_as_it_goes) << c.name;
            EXPECT_EQ(l.says(), expected->says()) << c.name;
            if (c.target == -8.0) {
                EXPECT_GT(l.reduction, 3.0) << "the limiter works hard: " << l.says();
            }
            const Stereo out = store.output((*got)->scale);
            EXPECT_TRUE(same_bits(out.left, whole.left)) << c.name << ", blocks of " << block;
            EXPECT_TRUE(same_bits(out.right, whole.right)) << c.name << ", blocks of " << block;
        }
    }
}

TEST(LevelStored, UnmeasurableSoundAndAFailedWrite) {
    // Silence, and a sound shorter than the meter's first 400 ms block: nothing, nothing written.
    for (const std::size_t frames : {std::size_t{0}, std::size_t{96000}, std::size_t{19199}}) {
        Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
        if (frames == 19199) s.left.assign(frames, 0.5f);
        MemoryStore store(s, 512);
        store.writes_left_ = 0;
        const auto got = level_stored(store, RATE, -14.0, 12.0, 0.2);
        ASSERT_TRUE(got.has_value()) << frames;
        EXPECT_FALSE(got->has_value()) << frames;
    }
    // A write that fails ends the search with its text.
    const std::size_t edges[] = {1000};
    MemoryStore store(hits(48000, 9001, 0.5f, edges), 512);
    store.writes_left_ = 5;
    const auto got = level_stored(store, RATE, -14.0, 12.0, 0.2);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "No space left on device");
}

TEST(FileLevelStored, EachLevelGivesApplysReportAndSamples) {
    const std::size_t edges[] = {4000, 30000};
    const Stereo loud = hits(std::size_t{512} * 150 + 33, 9001, 0.8f, edges);
    const Stereo silent{std::vector<float>(48000), std::vector<float>(48000)};
    const Stereo clipping = hits(48000, 7001, 1.4f, {});
    struct Case {
        const char* name;
        FileLevel level;
        const Stereo* sound;
    };
    const Case cases[] = {
        {"-14 LUFS, limited", FileLevel::Lufs(-14.0), &loud},
        {"-30 LUFS, turned down", FileLevel::Lufs(-30.0), &loud},
        {"peak -1 dB", FileLevel::Peak(), &loud},
        {"engine level", FileLevel::EngineLevel(), &loud},
        {"engine level, clipping", FileLevel::EngineLevel(), &clipping},
        {"-14 LUFS, silence", FileLevel::Lufs(-14.0), &silent},
        {"peak -1 dB, silence", FileLevel::Peak(), &silent},
        {"engine level, silence", FileLevel::EngineLevel(), &silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stereo whole = *c.sound;
        const std::string said = c.level.apply(whole.left, whole.right, RATE);
        MemoryStore store(*c.sound, 512);
        const auto got = c.level.apply_stored(store, RATE);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->report, said);
        const Stereo out = store.output(got->scale, got->output);
        EXPECT_TRUE(same_bits(out.left, whole.left));
        EXPECT_TRUE(same_bits(out.right, whole.right));
    }
    // The loudness search's failed write ends it with its text.
    MemoryStore store(loud, 512);
    store.writes_left_ = 3;
    const auto got = FileLevel::Lufs(-14.0).apply_stored(store, RATE);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "No space left on device");
}

TEST(FadeOutStored, FadesTheLastSecondsAsTheListsAreFaded) {
    // 4 s at 48 kHz is 192,000 frames: 375 blocks of 512, so a fade that starts inside a
    // block and one that starts on a block's edge; a sound shorter than the fade and one
    // shorter than a block; an end that is quiet already.
    struct Case {
        const char* name;
        std::size_t frames;
        bool quiet_end;
    };
    const Case cases[] = {
        {"the fade starts inside a block", std::size_t{512} * 400 + 77, false},
        {"the fade starts on a block edge", std::size_t{512} * 400, false},
        {"shorter than the fade", std::size_t{512} * 20 + 5, false},
        {"shorter than a block", 300, false},
        {"quiet at the end", std::size_t{512} * 400 + 77, true},
        {"nothing", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stereo in = hits(c.frames, 9001, 0.5f, {});
        if (c.quiet_end)
            for (auto* ch : {&in.left, &in.right}) std::fill(ch->end() - 4800, ch->end(), 0.0f);
        Stereo whole = in;
        const bool faded = fade_out_if_sounding(whole.left, whole.right, RATE);
        MemoryStore store(in, 512);
        if (!faded) store.writes_left_ = 0;  // nothing is written back when nothing fades
        const auto got = fade_out_stored(store, RATE);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, faded);
        EXPECT_EQ(faded, c.frames > 0 && !c.quiet_end);
        const Stereo out = store.output(std::nullopt, Track::Sound);
        EXPECT_TRUE(same_bits(out.left, whole.left));
        EXPECT_TRUE(same_bits(out.right, whole.right));
    }
    // A failed write back ends the fade with its text.
    MemoryStore store(hits(std::size_t{512} * 400, 9001, 0.5f, {}), 512);
    store.writes_left_ = 1;
    const auto got = fade_out_stored(store, RATE);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "No space left on device");
}

}  // namespace
