// The compare tool's clip engine: looping with its gap, crossfaded switches and jumps,
// pauses that fade and hold their place, and the A-weighted level.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "rhombel/clips/a_weighted.hpp"
#include "rhombel/clips/clip_engine.hpp"

namespace {

using rhombel::clips::Clip;
using rhombel::clips::ClipControl;
using rhombel::clips::ClipEngine;
using rhombel::clips::FADE;
using rhombel::clips::NONE;

constexpr double RATE = 2000.0;  // a gap of 1000 frames
constexpr std::size_t BLOCK = 1024;

// Clip k holds base(k) + i at frame i on the left and its negative on the right.
float base(std::size_t k) { return 10000.0f * static_cast<float>(k + 1); }
Clip ramp(std::size_t k, std::size_t frames) {
    Clip c;
    for (std::size_t i = 0; i < frames; ++i) {
        c.left.push_back(base(k) + static_cast<float>(i));
        c.right.push_back(-(base(k) + static_cast<float>(i)));
    }
    return c;
}

struct Rig {
    std::unique_ptr<rhombel_core::stream::Engine> engine;
    ClipControl control;
    std::vector<float> left, right;

    explicit Rig(std::vector<std::size_t> lengths) {
        std::vector<Clip> clips;
        for (std::size_t k = 0; k < lengths.size(); ++k) clips.push_back(ramp(k, lengths[k]));
        auto made = ClipEngine::make(std::move(clips), RATE);
        engine = std::move(made.first);
        control = made.second;
    }
    // Renders one block; returns its left channel.
    std::vector<float> block() {
        left.assign(BLOCK, 7.0f);
        right.assign(BLOCK, 7.0f);
        engine->process(left, right);
        return left;
    }
    std::uint64_t position() const { return control.position->load(); }
};

// What a frame of a fade gives: `fade` frames still to go, `in` coming, `out` going.
float faded(std::uint64_t fade, float in, float out) {
    const float g = static_cast<float>(fade) / static_cast<float>(FADE);
    return in * (1.0f - g) + out * g;
}

TEST(ClipEngine, LoopsTheShortestClipWithHalfASecondOfSilence) {
    Rig rig({3000, 5000});
    EXPECT_EQ(rig.control.len, 3000u);
    EXPECT_EQ(rig.control.gap, 1000u);
    std::vector<float> all;
    for (int b = 0; b < 5; ++b) {
        const auto l = rig.block();
        all.insert(all.end(), l.begin(), l.end());
        EXPECT_EQ(rig.position(), (static_cast<std::uint64_t>(b + 1) * BLOCK) % 4000);
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t c = i % 4000;
        EXPECT_EQ(all[i], c < 3000 ? base(0) + static_cast<float>(c) : 0.0f) << i;
    }
    EXPECT_EQ(rig.right[0], -all[4096]);
}

TEST(ClipEngine, ASwitchCrossfadesFromWhatWasHeard) {
    struct Case {
        const char* name;
        std::uint64_t origin;  // NONE: keep the position
        std::uint64_t lands;   // frame the new version starts at
    };
    for (const Case& c :
         {Case{"no origin", NONE, BLOCK}, Case{"origin", 200, 200}, Case{"origin past the end", 9999, 2999}}) {
        SCOPED_TRACE(c.name);
        Rig rig({3000, 3000});
        rig.block();
        rig.control.origin->store(c.origin);
        rig.control.selected->store(1);
        const auto l = rig.block();
        for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{479}}) {
            const float in = c.lands + k < 3000 ? base(1) + static_cast<float>(c.lands + k) : 0.0f;
            const float out = base(0) + static_cast<float>(BLOCK + k);
            EXPECT_EQ(l[k], faded(FADE - k, in, out)) << k;
        }
        const std::size_t k = 480;
        EXPECT_EQ(l[k], c.lands + k < 3000 ? base(1) + static_cast<float>(c.lands + k) : 0.0f);
        EXPECT_EQ(rig.position(), (c.lands + BLOCK) % 4000);
    }
}

TEST(ClipEngine, SwitchesAndSeeksThatNeedNoFade) {
    Rig rig({6000, 6000});
    rig.block();
    rig.control.selected->store(0);  // the version already playing
    auto l = rig.block();
    EXPECT_EQ(l[0], base(0) + BLOCK);
    rig.control.selected->store(7);  // beyond the last: the last
    rig.block();
    l = rig.block();
    EXPECT_EQ(l[0], base(1) + 3 * BLOCK);
    rig.control.seek->store(123456);  // past the end: the last frame
    l = rig.block();
    EXPECT_EQ(l[FADE], 0.0f);  // the clip ended at frame 2999: the gap follows
    EXPECT_EQ(rig.control.seek->load(), NONE);
}

TEST(ClipEngine, ASwitchAndASeekInOneBlockMakeOneFadeFromTheHeardVersion) {
    Rig rig({3000, 3000});
    rig.block();
    rig.control.selected->store(1);
    rig.control.seek->store(100);
    const auto l = rig.block();
    // The version heard until now fades out; the new one comes in at the seek target.
    for (std::size_t k : {std::size_t{0}, std::size_t{240}, std::size_t{479}})
        EXPECT_EQ(l[k], faded(FADE - k, base(1) + static_cast<float>(100 + k), base(0) + static_cast<float>(BLOCK + k)))
            << k;
    EXPECT_EQ(l[600], base(1) + 700.0f);
}

TEST(ClipEngine, APauseFadesOutHoldsItsPlaceAndFadesBackIn) {
    Rig rig({3000, 3000});
    rig.block();
    rig.control.paused->store(true);
    auto l = rig.block();
    EXPECT_EQ(l[0], faded(FADE, 0.0f, base(0) + BLOCK));
    EXPECT_EQ(l[479], faded(1, 0.0f, base(0) + BLOCK + 479));
    EXPECT_EQ(l[480], 0.0f);
    EXPECT_EQ(rig.position(), BLOCK);
    EXPECT_TRUE(rig.engine->idle());
    // Requests made during the pause wait for the resume; only the last seek counts.
    rig.control.selected->store(1);
    rig.control.seek->store(50);
    l = rig.block();
    rig.control.seek->store(60);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(l[BLOCK - 1], 0.0f);
    EXPECT_EQ(rig.position(), BLOCK);
    rig.control.paused->store(false);
    l = rig.block();
    EXPECT_FALSE(rig.engine->idle());
    EXPECT_EQ(l[0], faded(FADE, base(1) + 60.0f, 0.0f));
    EXPECT_EQ(l[500], base(1) + 560.0f);
    EXPECT_EQ(rig.position(), 60 + BLOCK);
}

TEST(ClipEngine, APauseBeforeAnythingWasHeardIsSilentAtOnce) {
    Rig rig({3000});
    rig.control.paused->store(true);
    EXPECT_EQ(rig.block()[0], 0.0f);
    rig.control.paused->store(false);
    EXPECT_EQ(rig.block()[0], base(0));
}

TEST(ClipEngine, NoClipsOrEmptyClipsAreSilence) {
    {
        auto made = ClipEngine::make({}, RATE);
        std::vector<float> l(BLOCK, 1.0f), r(BLOCK, 1.0f);
        made.second.position->store(77);
        made.first->process(l, r);
        EXPECT_EQ(l[5], 0.0f);
        EXPECT_EQ(made.second.position->load(), 77u);
    }
    Rig rig({0, 3000});
    EXPECT_EQ(rig.control.len, 0u);
    EXPECT_EQ(rig.block()[3], 0.0f);
    EXPECT_EQ(rig.position(), BLOCK % 1000);  // the gap alone cycles
}

TEST(ClipEngine, AFadeRunsOnAcrossTheWrap) {
    Rig rig({1500, 1500});
    rig.block();  // position 1024
    rig.control.selected->store(1);
    const auto l = rig.block();  // frames 1024..2047: the clips end at 1500
    EXPECT_EQ(l[475], faded(FADE - 475, base(1) + 1499, base(0) + 1499));
    EXPECT_EQ(l[476], 0.0f);  // both in the gap, the fade still running
    EXPECT_EQ(rig.position(), 2048u);
    Rig wrap({1500, 1500});
    for (int i = 0; i < 2; ++i) wrap.block();  // position 2048, in the gap
    wrap.control.selected->store(1);
    const auto w = wrap.block();
    // A switch in the gap goes back to the last frame of the clip, then into the gap.
    EXPECT_EQ(w[0], faded(FADE, base(1) + 1499, 0.0f));
    EXPECT_EQ(w[1], 0.0f);
}

TEST(AWeighted, ReadsTheCurveOfTheStandard) {
    // A sine's level relative to the same sine at 1 kHz follows the A curve.
    const double rate = 48000.0;
    auto sine = [&](double f, std::size_t frames) {
        Clip c;
        for (std::size_t i = 0; i < frames; ++i) {
            const auto v =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate));
            c.left.push_back(v);
            c.right.push_back(v);
        }
        return c;
    };
    const double at1k = rhombel::clips::a_weighted_db(sine(1000.0, 48000), rate);
    // Half the spectrum over both channels: the mean square less 3 dB.
    EXPECT_NEAR(at1k, 20.0 * std::log10(0.5 / std::sqrt(2.0)) - 3.0103, 0.01);
    struct Case {
        double hz, db;
    };
    for (const Case& c : {Case{100.0, -19.1}, Case{10000.0, -2.5}, Case{50.0, -30.2}}) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(rhombel::clips::a_weighted_db(sine(c.hz, 48000), rate) - at1k, c.db, 0.2);
    }
    // Beyond 2^20 frames the clip is measured in blocks: a steady tone reads the same.
    EXPECT_NEAR(rhombel::clips::a_weighted_db(sine(1000.0, (1u << 20) + 1), rate), at1k, 0.01);
    EXPECT_LT(rhombel::clips::a_weighted_db(Clip{{0.0f, 0.0f}, {0.0f, 0.0f}}, rate), -290.0);
}

}  // namespace
