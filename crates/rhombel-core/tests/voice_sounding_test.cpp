/*
 * Exercises the drum voice `Sounding` stage by stage: what its constructor derives from a piece
 * and a rate, how `steps` follows the glide, how `strike` adds a hit to what still rings, and what
 * `silence` clears. The tests start from a `bare` piece and fill in the fields they need, so the
 * expected numbers can be worked out by hand. They read the voice's fields directly, and some set
 * them directly to reach a state without a long render. Where ringing matters, the order is
 * strike, then render, then the next call, because a strike queues pulses and the render plays
 * them.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/stream/drums/sounding.hpp"
#include "voice_test_pieces.hpp"

namespace {

using namespace rhombel_core::stream::drums;
using rhombel_core::dsp::Band;
using namespace voice_test;

// Some expected literals are tied to this rate: 96000 is 2 * FS and 2880 is 0.06 * FS, so they
// must change along with it.
constexpr double FS = 48000;
// The value `since_hit` holds in a voice not struck yet; a strike sets it to 0.
constexpr std::uint64_t MAX_COUNT = std::numeric_limits<std::uint64_t>::max();

TEST(SoundingNew, PieceWithoutModesIsQuietAndWaitsForNothing) {
    Sounding v(bare(), FS, 1);
    EXPECT_TRUE(v.silent);
    EXPECT_EQ(v.wire_wait, 0u);
    EXPECT_EQ(v.low, 0u);
    EXPECT_EQ(v.gliding, 0u);
    // With no low modes the sum of squares would be 0, so a tiny floor keeps the value above zero.
    EXPECT_EQ(v.low_norm, 1e-30);
    EXPECT_TRUE(v.re.empty());
    EXPECT_TRUE(v.turn.empty());
    EXPECT_EQ(v.glide_set, 1.0);
    EXPECT_EQ(v.since_hit, MAX_COUNT);
    // The third constructor argument, 1 here, enters the noise state by exclusive or.
    EXPECT_EQ(v.noise, 1 ^ 0x9e3779b9daef264full);
    EXPECT_EQ(v.fade, 1.0);
    EXPECT_EQ(v.brush_cycle, 96000u);
    EXPECT_EQ(v.wobble_step, 2880u);
}

TEST(SoundingNew, SortsLowMembraneModesFirstThenOtherMembranesThenTheRest) {
    Piece piece = bare();
    piece.level = 0.7;
    // Listed out of group order on purpose. The limit for low modes is 3 * 100 = 300 Hz: 230 and
    // 100 pass, 160 would pass but is a tail, and 320 is too high.
    piece.modes = {plate(700, 1),
                   membrane(230, 1, 1, 1, 3.8317),
                   membrane(160, 1, 0, 1, 2.4048, true),
                   membrane(100, 1, 0, 1, 2.4048),
                   membrane(320, 1, 2, 1, 5.1356),
                   plate(900, 1)};
    Sounding v(piece, FS, 1);
    std::vector<double> order;
    order.reserve(v.piece.modes.size());
    for (const Mode& m : v.piece.modes) order.push_back(m.hz);
    // Within a group the given order stays: 230 comes before 100, so this is a grouping and not a
    // sort by frequency.
    EXPECT_EQ(order, (std::vector<double>{230, 100, 160, 320, 700, 900}));
    EXPECT_EQ(v.low, 2u);      // mn, not a tail, below three times the lowest (100 Hz)
    EXPECT_EQ(v.gliding, 4u);  // every mode with mn
    // Half a period of the lowest mode: 0.5 / 100 * 48000 = 240 samples.
    EXPECT_EQ(v.wire_wait, static_cast<std::uint64_t>(0.5 / 100 * FS));

    // The shares are taken from the voice's reordered modes, not from `piece`, so that indices 0
    // and 1 are the two low modes. The 0.7 below is the piece's level.
    const std::vector<double> shares = Piece::shares(v.piece.modes, piece.strike);
    const double a = shares[0] * 0.7, b = shares[1] * 0.7;
    EXPECT_DOUBLE_EQ(v.low_norm, a * a + b * b);
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The factor for one sample. A t60 of 1 s gives a decay of 6.907, so after 48000 samples
        // about e^-6.907 = 0.001 is left, which is 60 dB down.
        EXPECT_DOUBLE_EQ(v.keep[k], std::exp(-v.piece.modes[k].decay / FS));
        EXPECT_EQ(v.out[k], v.piece.modes[k].out);
        EXPECT_EQ(v.re[k], 0.0);
        EXPECT_EQ(v.im[k], 0.0);
    }
}

TEST(SoundingNew, DropsDenseBandsAboveTheRate) {
    Piece piece = bare();
    // 0.45 * 22050 = 9922.5 lies between 8000 and 9000 times 2^(1/6).
    piece.dense = {{1000, 0.1, 20}, {9000, 0.1, 20}, {8000, 0.1, 30}};
    Sounding v(piece, 22050, 1);
    // The upper edge decides, not the centre: 8000 * 2^(1/6) is about 8980 and stays, while 9000 *
    // 2^(1/6) is about 10102 and goes, although 9000 itself is under 9922.5.
    ASSERT_EQ(v.piece.dense.size(), 2u);
    EXPECT_EQ(v.piece.dense[1].hz, 8000);
    ASSERT_EQ(v.bands.size(), 2u);
    EXPECT_EQ(v.band_level, (std::vector<double>{0, 0}));
    // The 8000 Hz band has moved from index 2 to 1, and its decay of 30 must move with it in the
    // parallel arrays.
    EXPECT_DOUBLE_EQ(v.band_keep[1], std::exp(-30 / 22050.0));
    EXPECT_EQ(v.bands[1].gain, Third::wide(8000, 4.318, 22050).gain);
}

TEST(SoundingNew, OnlyTheSnareHasBrushNoiseAndEveryKindHasWires) {
    for (Kind kind : rhombel_core::drums::ALL_KINDS) {
        SCOPED_TRACE(static_cast<int>(kind));
        Sounding v(bare(kind), FS, 1);
        EXPECT_EQ(v.brush_noise.has_value(), kind == Kind::Snare);
        EXPECT_EQ(v.wire_noise.size(), 11u);
    }
    EXPECT_EQ(Sounding(bare(Kind::Snare), FS, 1).brush_noise->size(), 16u);
}

// The gains follow sqrt(2) * cos and sqrt(2) * sin of (pan + 1) * pi / 4, so their squares add up
// to 2 at any pan. Pan 0 gives pi/4 and 1 on both sides; pan 0.5 gives 3 * pi / 8.
TEST(SoundingNew, PanGains) {
    const double r2 = std::numbers::sqrt2;
    struct Case {
        double pan, left, right;
    };
    const Case cases[] = {
        {0, 1, 1},  {-1, r2, 0},
        {1, 0, r2}, {-3, r2, 0},  // beyond the ends acts as the end
        {2, 0, r2}, {0.5, r2 * std::cos(3 * std::numbers::pi / 8), r2 * std::sin(3 * std::numbers::pi / 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        Piece piece = bare();
        piece.pan = c.pan;
        Sounding v(piece, FS, 1);
        // Compared with a tolerance because the cosine of a rounded pi/2 comes out near 6e-17 and
        // not as an exact 0.
        EXPECT_NEAR(v.gain_left, c.left, 1e-15);
        EXPECT_NEAR(v.gain_right, c.right, 1e-15);
    }
}

// A `click_hz` of 0 means that the centre comes from the contact time as 0.5 / contact: 0.0004 s
// gives 1250 Hz and 0.0001 s gives 5000 Hz. A contact of 1e-7 s would give 5 MHz and is held at
// 0.4 * FS = 19200 Hz. The steepness chooses which filter type the variant holds.
TEST(SoundingNew, ClickFilterFollowsContactNameAndSteepness) {
    struct Case {
        const char* name;
        double contact, click_hz;
        bool steep;
        double want_hz;
    };
    const Case cases[] = {
        {"from contact", 0.0004, 0, true, 1250},
        {"named", 0.0004, 1000, true, 1000},
        {"capped below the rate", 1e-7, 0, false, 0.4 * FS},
        {"plain band", 0.0001, 0, false, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Piece piece = bare();
        piece.contact = c.contact;
        piece.click_hz = c.click_hz;
        piece.click_steep = c.steep;
        Sounding v(piece, FS, 1);
        if (c.steep) {
            // A fatal check, because `std::get` below would throw on the other alternative.
            ASSERT_TRUE(std::holds_alternative<Third>(v.click_band));
            const Third want = Third::wide(c.want_hz, 0.7, FS);
            EXPECT_EQ(std::get<Third>(v.click_band).first.a1, want.first.a1);
            EXPECT_EQ(std::get<Third>(v.click_band).gain, want.gain);
        } else {
            ASSERT_TRUE(std::holds_alternative<Band>(v.click_band));
            const Band want(c.want_hz, 0.7, FS);
            EXPECT_EQ(std::get<Band>(v.click_band).a1, want.a1);
            EXPECT_EQ(std::get<Band>(v.click_band).b0, want.b0);
        }
    }
}

TEST(SoundingNew, NoiseFiltersAndDecays) {
    Piece piece = bare();
    piece.rattle_t60 = 0;  // floored at 1 ms
    piece.click_t60 = 0.02;
    Sounding v(piece, FS, 1);
    const Band rattle(6000, 0.8, FS);
    // The factor scales the b coefficients alone; a1 stays as designed, so the level changes and
    // the resonance does not.
    EXPECT_DOUBLE_EQ(v.rattle_band.b0, rattle.b0 * 0.5215);
    EXPECT_DOUBLE_EQ(v.rattle_band.b2, rattle.b2 * 0.5215);
    EXPECT_EQ(v.rattle_band.a1, rattle.a1);
    // The floor turns a t60 of 0 into 48 samples, a factor of about 0.866 per sample; without it
    // the exponent would divide by zero.
    EXPECT_DOUBLE_EQ(v.rattle_keep, std::exp(-6.907 / (0.001 * FS)));
    EXPECT_DOUBLE_EQ(v.click_keep, std::exp(-6.907 / (0.02 * FS)));
    EXPECT_DOUBLE_EQ(v.scrape_keep, std::exp(-6.907 / (0.006 * FS)));
    EXPECT_DOUBLE_EQ(v.fade_keep, std::exp(-6.907 / (0.01 * FS)));
    EXPECT_EQ(v.scrape_band.gain, Third::wide(4000, 1, FS).gain);
    // At 8000 Hz the usual 4000 Hz centre would sit at Nyquist, so it is held at 0.4 * 8000 =
    // 3200.
    EXPECT_EQ(Sounding(bare(), 8000, 1).scrape_band.gain, Third::wide(3200, 1, 8000).gain);
}

TEST(SoundingSteps, RecomputesGlidingModesOnlyWhenTheFactorMoves) {
    Piece piece = bare();
    piece.modes = {membrane(100, 1, 0, 1, 2.4048), membrane(160, 1, 1, 1, 3.8317), plate(700, 1)};
    Sounding v(piece, FS, 1);
    const auto turn0 = v.turn;

    v.glide_now = 5e-6;  // below 6e-6 of the factor: nothing changes
    v.steps(FS);
    EXPECT_EQ(v.turn, turn0);
    EXPECT_EQ(v.glide_set, 1.0);

    v.glide_now = 0.01;
    v.steps(FS);
    EXPECT_EQ(v.glide_set, 1.01);
    for (std::size_t k = 0; k < 2; ++k) {
        // The new angle is the factor times the mode's own hz, so 100 Hz turns as 101 Hz. The
        // decay is part of the stored rotation, so a recomputed pair has to include `keep` again.
        const double theta = 1.01 * v.piece.modes[k].hz * 2 * std::numbers::pi / FS;
        EXPECT_DOUBLE_EQ(v.turn[k].first, std::cos(theta) * v.keep[k]);
        EXPECT_DOUBLE_EQ(v.turn[k].second, std::sin(theta) * v.keep[k]);
    }
    EXPECT_EQ(v.turn[2], turn0[2]);  // no mn: never glides
}

TEST(SoundingSteps, RotationStopsJustBelowNyquist) {
    Piece piece = bare();
    // The cap is 0.49 of the rate, an angle of 0.98 * pi. The first mode sits on it, the second is
    // pulled down to it and the third, at 0.6 * pi, is left alone.
    piece.modes = {plate(0.49 * FS, 1), plate(0.6 * FS, 1), plate(0.3 * FS, 1)};
    Sounding v(piece, FS, 1);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_DOUBLE_EQ(v.turn[k].first, std::cos(0.98 * std::numbers::pi) * v.keep[k]);
        EXPECT_DOUBLE_EQ(v.turn[k].second, std::sin(0.98 * std::numbers::pi) * v.keep[k]);
    }
    EXPECT_DOUBLE_EQ(v.turn[2].first, std::cos(0.6 * std::numbers::pi) * v.keep[2]);
}

TEST(SoundingStrike, PulseShapeAddsUpToTheHitAmplitude) {
    Piece piece = bare();
    piece.modes = {plate(200, 1)};
    Sounding v(piece, FS, 1);
    v.strike(hit_of(piece, 0.8, 2.5));
    ASSERT_EQ(v.pushes.size(), 1u);
    // A copy, so stepping `at` by hand leaves the voice's own pulse where it was.
    Push p = v.pushes[0];
    EXPECT_EQ(p.len, 3u);
    EXPECT_EQ(p.at, 0u);
    // A half sine 2.5 samples wide, read at the middle of each sample: sin 36°, sin 108° and sin
    // 180°, divided by their sum of about 1.539. The length is 2.5 rounded up, so the last sample
    // is 0.
    const double want[] = {0.3820, 0.6180, 0.0};
    double total = 0;
    for (double w : want) {
        const double value = p.value();
        EXPECT_NEAR(value / 0.8, w, 1e-4);
        total += value;
        ++p.at;
    }
    EXPECT_TRUE(p.finished());
    EXPECT_NEAR(total, 0.8, 1e-12);
    EXPECT_FALSE(v.silent);
    EXPECT_EQ(v.peak, 0.8);
    EXPECT_EQ(v.since_hit, 0u);
}

TEST(SoundingStrike, UnrisenClickFoldsIntoTheNewRise) {
    Sounding v(bare(), FS, 1);
    // Still to rise: 3 * 0.2 = 0.6. The new click adds 1.0 and spreads the total over its own 4
    // samples, 1.6 / 4 = 0.4, so nothing of the first click is lost.
    v.click_left = 3;
    v.click_step = 0.2;
    Hit hit = hit_of(v.piece, 1.0, 4.0, 1.0);
    v.strike(std::move(hit));
    EXPECT_DOUBLE_EQ(v.click_step, 0.4);
    EXPECT_EQ(v.click_left, 4u);
}

TEST(SoundingStrike, AddsToWhatRingsAndKeepsTheLoudestPeak) {
    Piece piece = bare();
    piece.modes = {plate(200, 1)};
    piece.dense = {{2000, 0.1, 20}};
    piece.rattle = 0.5;
    Sounding v(piece, FS, 1);
    v.strike(hit_of(piece, 0.4));
    std::vector<double> l(5), r(5);
    v.render(l, r, FS);
    const double re0 = v.re[0];
    Hit second = hit_of(piece, 0.3);
    second.vel_gain = 2;
    second.scrape = 0.5;
    v.strike(std::move(second));
    // A strike leaves the resonators as they are; the new pulse reaches them in the next render.
    EXPECT_EQ(v.re[0], re0);
    EXPECT_EQ(v.pushes.size(), 1u);  // the first pulse (3 samples) had finished
    EXPECT_EQ(v.band_pushes.size(), 1u);
    // The peak follows `amp` without `vel_gain`: 0.3 * 2 = 0.6 would have passed 0.4. The scrape
    // level likewise is 0.5 * 0.3 = 0.15.
    EXPECT_EQ(v.peak, 0.4);
    EXPECT_DOUBLE_EQ(v.scrape_level, 0.15);
    EXPECT_EQ(v.wire_scale, 0.65);

    // A NaN must not get into the peak, since later comparisons with it would be false and it
    // would stay there.
    Hit odd = hit_of(piece, std::numeric_limits<double>::quiet_NaN());
    v.strike(std::move(odd));
    EXPECT_EQ(v.peak, 0.4);
    v.strike(hit_of(piece, 0.2));
    // The wire scale belongs to the latest hit: a plain one brings it back from 0.65 to 1.
    EXPECT_EQ(v.wire_scale, 1.0);
}

TEST(SoundingStrike, BandAmplitudesAreDroppedWithoutBands) {
    Piece piece = bare();
    piece.modes = {plate(200, 1)};
    Sounding v(piece, FS, 1);
    Hit hit = hit_of(piece, 0.5);
    // The piece has no dense bands, so these three amplitudes have nothing to drive, while the
    // mode pulse is queued as usual.
    hit.band_amps = {1, 2, 3};
    v.strike(std::move(hit));
    EXPECT_TRUE(v.band_pushes.empty());
    EXPECT_EQ(v.pushes.size(), 1u);
}

TEST(SoundingStrike, FadingVoiceStartsFromRest) {
    Piece piece = bare();
    piece.modes = {plate(200, 1), plate(300, 1)};
    piece.dense = {{2000, 0.1, 20}};
    piece.rattle = 0.5;
    Sounding v(piece, FS, 1);
    // A pulse of 40 samples is still running after the 10 rendered ones. If the restart kept it,
    // two pulses would be found below.
    v.strike(hit_of(piece, 0.5, 40));
    std::vector<double> l(10), r(10);
    v.render(l, r, FS);
    // The kit engine starts a fade-out.
    v.fade = std::min(v.fade, 0.9999);
    v.fade_keep = 0.999;
    v.strike(hit_of(piece, 0.25, 3));
    EXPECT_EQ(v.fade, 1.0);
    EXPECT_EQ(v.re, (std::vector<double>{0, 0}));
    EXPECT_EQ(v.band_level, (std::vector<double>{0}));
    ASSERT_EQ(v.pushes.size(), 1u);
    EXPECT_EQ(v.pushes[0].len, 3u);
    // Just the new hit counts, 0.5 * 0.25 = 0.125, and the peak falls from 0.5 to 0.25 for the
    // same reason.
    EXPECT_DOUBLE_EQ(v.rattle_level, 0.5 * 0.25);
    EXPECT_EQ(v.peak, 0.25);
    EXPECT_FALSE(v.silent);
}

TEST(SoundingSilence, FullResetKeepsClockNoiseAndRotations) {
    Piece piece = bare(Kind::Snare);
    piece.modes = {membrane(180, 1, 0, 1, 2.4048)};
    piece.dense = {{3000, 0.1, 10}};
    piece.rattle = 0.5;
    piece.wires = 0.3;
    Sounding v(piece, FS, 3);
    v.strike(hit_of(piece, 0.5, 3, 0.5));
    std::vector<double> l(100), r(100);
    v.render(l, r, FS);
    // Copied after the render, which may have moved the noise state on, so the comparison below
    // covers `silence` alone.
    const auto noise = v.noise;
    const auto turn = v.turn;
    // Set by hand so that the zeros checked below come from the reset and not from fields that
    // were never filled.
    v.sympathy = 0.3;
    v.brush_in = 0.4;
    v.silence();
    EXPECT_TRUE(v.silent);
    EXPECT_EQ(v.re[0], 0.0);
    EXPECT_EQ(v.band_level[0], 0.0);
    EXPECT_EQ(v.bands[0].first.y1, 0.0);
    EXPECT_EQ(v.wire_noise[0].third.second.x1, 0.0);
    EXPECT_EQ(v.rattle_band.y1, 0.0);
    EXPECT_EQ(v.sympathy, 0.0);
    EXPECT_EQ(v.brush_in, 0.0);
    EXPECT_EQ(v.rattle_level, 0.0);
    EXPECT_EQ(v.peak, 0.0);
    // Both counters stand at the 100 rendered samples; the reset neither rewinds the clock nor
    // forgets when the last hit came.
    EXPECT_EQ(v.clock, 100u);
    EXPECT_EQ(v.noise, noise);
    EXPECT_EQ(v.turn, turn);
    EXPECT_EQ(v.since_hit, 100u);
}

}  // namespace
