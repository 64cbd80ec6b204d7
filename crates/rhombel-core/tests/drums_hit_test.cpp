/*
 * Checks how Piece::hit_at turns a velocity, a zone, a sample rate and a random state into a Hit.
 * The design helper builds most of the pieces with fixed inputs, and the tests compare hits with
 * each other or with formulas over the piece's modes and Piece::shares. The state is passed by
 * reference and moves on with a call, so two hits meant to be equal need either equal starting
 * states or a piece designed with variation 0. The last test sits in a death test suite and checks
 * that a zone out of range aborts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/drums/random.hpp"

namespace rhombel_core::drums {
namespace {

// Rate and seed are fixed, so two calls with the same arguments give the same piece. A variation
// of 0 makes hits independent of the random state; the default of 1 keeps the deviations in.
Piece design(Kind kind, double variation = 1.0) {
    PieceSettings s;
    s.variation = variation;
    return design_piece(s, 48000.0, 99, kind);
}

// Sum of squares, so amplitudes of opposite sign do not cancel. An empty list gives 0.
double power(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return sum;
}

TEST(DrumsHit, AdvancesTheCallersStateByOneDraw) {
    const Piece snare = design(Kind::Snare);
    std::uint64_t state = 12345;
    const Hit a = snare.hit_at(100, 0, 48000.0, state);
    // A hit costs the caller one step of GAMMA, however many modes and bands it varies. Drawing
    // more from this state would shift every later hit of the same sequence.
    EXPECT_EQ(state, 12345 + GAMMA);
    std::uint64_t again = 12345;
    EXPECT_EQ(snare.hit_at(100, 0, 48000.0, again), a);
    const Hit b = snare.hit_at(100, 0, 48000.0, state);
    EXPECT_NE(a, b);  // the next state gives another variation
    // The amplitudes run parallel to the piece's modes and dense bands: entry i belongs to
    // modes[i].
    EXPECT_EQ(a.mode_amps.size(), snare.modes.size());
    EXPECT_EQ(a.band_amps.size(), snare.dense.size());
}

TEST(DrumsHit, VelocityIsClampedAndSetsTheGain) {
    for (Kind kind : {Kind::Kick, Kind::Snare, Kind::Ride}) {
        const Piece p = design(kind);
        for (std::uint8_t zone = 0; zone < ZONE_COUNT; ++zone) {
            // Each hit gets its own state with the same start, as a shared one would have moved on
            // after the first call and brought in another deviation.
            std::uint64_t s0 = 7, s1 = 7;
            EXPECT_EQ(p.hit_at(0, zone, 48000.0, s0), p.hit_at(1, zone, 48000.0, s1));
            std::uint64_t s2 = 7, s3 = 7;
            EXPECT_EQ(p.hit_at(200, zone, 48000.0, s2), p.hit_at(127, zone, 48000.0, s3));
        }
        // At 127 the gain is the random deviation alone, whatever the span.
        Piece wide = p;
        // The range shapes only the fall below full velocity, so widening it to 54 dB must leave
        // the gain at 127 exactly the same.
        wide.range_db = 54.0;
        std::uint64_t s4 = 3, s5 = 3;
        EXPECT_EQ(wide.hit_at(127, 0, 48000.0, s4).vel_gain, p.hit_at(127, 0, 48000.0, s5).vel_gain);
        std::uint64_t s6 = 3;
        // Rebuilds the hit's own random key: the first SplitMix64 output for the state, XORed with
        // GAMMA. The normal number drawn from it, times vary_db, is the deviation in decibels; a
        // draw of 1 on the snare's 0.55 dB would give a gain of about 1.065.
        const std::uint64_t c = SplitMix64(3).next_u64() ^ GAMMA;
        EXPECT_NEAR(p.hit_at(127, 0, 48000.0, s6).vel_gain, std::pow(10.0, normal_after(c, 1) * p.vary_db / 20.0),
                    1e-15);
    }
}

TEST(DrumsHit, WithoutVariationEveryHitIsTheSame) {
    for (Kind kind : ALL_KINDS) {
        const Piece p = design(kind, 0.0);
        for (std::uint8_t zone = 0; zone < ZONE_COUNT; ++zone) {
            std::uint64_t a = 1, b = 0xDEADBEEF;
            const Hit first = p.hit_at(90, zone, 44100.0, a);
            EXPECT_EQ(first, p.hit_at(90, zone, 44100.0, b)) << name(kind) << int(zone);
            // The state b has already moved on by one hit, so this is a third state and still the
            // same result.
            EXPECT_EQ(first, p.hit_at(90, zone, 44100.0, b)) << name(kind) << int(zone);
        }
        // The gain falls by the span from velocity 127 to velocity 1.
        std::uint64_t s = 0;
        EXPECT_EQ(p.hit_at(127, 0, 48000.0, s).vel_gain, 1.0);
        // The steps are counted in 127ths, so velocity 1 stops just short of the full span: 24 x
        // 126/127 is about 23.81 dB, a gain of about 0.0645.
        EXPECT_NEAR(p.hit_at(1, 0, 48000.0, s).vel_gain, std::pow(10.0, -24.0 * 126.0 / 127.0 / 20.0), 1e-15);
    }
}

TEST(DrumsHit, ContactWidthAmpAndClickAcrossZonesAndVelocities) {
    const double rate = 48000.0;
    for (Kind kind : ALL_KINDS) {
        const Piece p = design(kind, 0.0);
        // Starts at infinity so that the first, softest velocity passes the comparison. The
        // velocities must rise for the later checks to make sense.
        double last_width = INFINITY;
        for (std::uint8_t v : {1, 32, 64, 100, 127}) {
            std::uint64_t s = 5;
            const Hit h = p.hit_at(v, 0, rate, s);
            // Harder strikes are shorter: E = contact x g^-beta.
            EXPECT_NEAR(h.width, std::max(p.contact * std::pow(h.vel_gain, -p.beta) * rate, 1.0), 1e-9);
            // Less or equal, not strictly less, because widths held at the lower limit of one
            // sample would tie.
            EXPECT_LE(h.width, last_width);
            last_width = h.width;
            EXPECT_GE(h.width, 1.0);
            // The width keeps its fraction and len rounds it up to whole samples. A splash at
            // velocity 127 has 0.0001 x 48000 = 4.8 samples, so len is 5.
            EXPECT_EQ(h.len, static_cast<std::uint64_t>(std::ceil(h.width)));
            EXPECT_EQ(h.amp, p.level * h.vel_gain);
            EXPECT_EQ(h.scrape, 0.0);
        }
        // Both tables are indexed by zone. Zones 0 to 2 keep the piece's own click; zones 3 and 4
        // replace it with fixed values for every kind, and zone 5 has none.
        const double zone_contact[] = {1.0, 1.5, 2.0, 0.5, 1.0, 1.0};
        const double zone_click[] = {p.click, p.click, p.click, 0.18, 0.2, 0.0};
        std::uint64_t s0 = 5;
        const Hit base = p.hit_at(64, 0, rate, s0);
        for (std::uint8_t zone = 0; zone < ZONE_COUNT; ++zone) {
            std::uint64_t s = 5;
            const Hit h = p.hit_at(64, zone, rate, s);
            EXPECT_EQ(h.click, zone_click[zone]) << name(kind) << int(zone);
            // The ratio between the widths holds only if neither was raised to the minimum of one
            // sample, so such cases are left out.
            if (base.width > 1.0 && base.width * zone_contact[zone] > 1.0) {
                EXPECT_NEAR(h.width, base.width * zone_contact[zone], 1e-9) << name(kind) << int(zone);
            }
            for (double a : h.mode_amps) ASSERT_TRUE(std::isfinite(a));
            // Band amplitudes must not be negative, while mode amplitudes may be, since a mode's
            // shape changes sign across the head.
            for (double a : h.band_amps) ASSERT_TRUE(std::isfinite(a) && a >= 0.0);
        }
    }
}

TEST(DrumsHit, ModeExcitationByZone) {
    const Piece snare = design(Kind::Snare, 0.0);
    std::uint64_t s = 0;
    const Hit head = snare.hit_at(100, 0, 48000.0, s);
    const std::vector<double> shares = Piece::shares(snare.modes, snare.strike);
    // In zone 0 the mode amplitudes are the shares at the piece's strike position, unchanged when
    // variation is 0. The later zones are measured against this list.
    ASSERT_EQ(head.mode_amps, shares);

    // Cross-stick: only modes with a rim share sound, every band scaled by 0.084.
    const Hit rim = snare.hit_at(100, 3, 48000.0, s);
    for (std::size_t i = 0; i < snare.modes.size(); ++i) EXPECT_EQ(rim.mode_amps[i], snare.modes[i].rim);
    // Halving the contact changes how much of each band passes, so comparing with the plain head
    // hit would mix that effect with the factor 0.084.
    Piece half = snare;  // same contact time as the rim's factor of 0.5, in zone 0
    half.contact *= 0.5;
    const Hit half_head = half.hit_at(100, 0, 48000.0, s);
    for (std::size_t k = 0; k < snare.dense.size(); ++k)
        EXPECT_NEAR(rim.band_amps[k], 0.084 * half_head.band_amps[k], 1e-12 * half_head.band_amps[k] + 1e-300);

    // Rimshot: 3 x rim + 0.8 x share.
    const Hit shot = snare.hit_at(100, 4, 48000.0, s);
    for (std::size_t i = 0; i < snare.modes.size(); ++i)
        EXPECT_NEAR(shot.mode_amps[i], 3.0 * snare.modes[i].rim + 0.8 * shares[i], 1e-15);
    // A rimshot keeps the contact time of the head hit, so its bands must match exactly; only the
    // modes and the click differ.
    EXPECT_EQ(shot.band_amps, head.band_amps);

    // Brush on the snare: the patch averages the head, the higher modes more.
    const Hit brush = snare.hit_at(100, 5, 48000.0, s);
    EXPECT_LT(power(brush.mode_amps), power(head.mode_amps));
    // Averaging over the patch multiplies the mode by 2 J1(x) / x with x = j x 0.3, where 0.3 is
    // the snare's brush_patch. The factor nears 1 for small x and is about 0.88 at x = 1.
    EXPECT_NEAR(brush.mode_amps[0],
                head.mode_amps[0] * 2.0 * std::cyl_bessel_j(1.0, snare.modes[0].j * 0.3) / (snare.modes[0].j * 0.3),
                1e-12);
    for (std::size_t k = 0; k < snare.dense.size(); ++k) EXPECT_LE(brush.band_amps[k], head.band_amps[k]);
}

TEST(DrumsHit, CymbalZones) {
    for (Kind kind : {Kind::Crash, Kind::Crash2, Kind::China, Kind::Splash}) {
        const Piece p = design(kind);
        for (std::uint8_t zone : {1, 2}) {
            std::uint64_t s = 11;
            const Hit h = p.hit_at(100, zone, 48000.0, s);
            // These kinds have bell and edge values of 0, so zones 1 and 2 leave their modes
            // silent and the sound comes from the bands alone.
            for (double a : h.mode_amps) ASSERT_EQ(a, 0.0) << name(kind);
            EXPECT_GT(power(h.band_amps), 0.0) << name(kind);
        }
    }
    // The ride's bell brings up its bell modes, its edge the low plate modes.
    const Piece ride = design(Kind::Ride, 0.0);
    std::uint64_t s = 0;
    const Hit bow = ride.hit_at(100, 0, 48000.0, s);
    const Hit bell = ride.hit_at(100, 1, 48000.0, s);
    const Hit edge = ride.hit_at(100, 2, 48000.0, s);
    // The last 40 modes are the bell modes; those before them belong to the plate.
    const std::size_t plate = ride.modes.size() - 40;
    double bow_bell = 0.0, bell_bell = 0.0;
    for (std::size_t i = plate; i < ride.modes.size(); ++i) {
        bow_bell += bow.mode_amps[i] * bow.mode_amps[i];
        bell_bell += bell.mode_amps[i] * bell.mode_amps[i];
    }
    // The bell value of these modes is 72 times the drawn one, and 72 squared is 5184, so a factor
    // of 1000 leaves a wide margin.
    EXPECT_GT(bell_bell, 1000.0 * bow_bell);
    double bow_low = 0.0, edge_low = 0.0;
    for (std::size_t i = 0; i < plate; ++i) {
        // The edge weight sqrt(1000 / hz) exceeds 1 only below 1000 Hz. Higher modes get weaker at
        // the edge and would blur the comparison.
        if (ride.modes[i].hz >= 1000.0) continue;
        bow_low += bow.mode_amps[i] * bow.mode_amps[i];
        edge_low += edge.mode_amps[i] * edge.mode_amps[i];
    }
    EXPECT_GT(edge_low, bow_low);
}

TEST(DrumsHit, BrushWithoutPatchIsAStickWithoutClick) {
    for (Kind kind : {Kind::Kick, Kind::Tom2, Kind::HiHatClosed, Kind::Ride}) {
        const Piece p = design(kind);
        ASSERT_EQ(p.brush_patch, 0.0);
        // Equal states give both hits the same deviations, which matters because this piece keeps
        // its variation.
        std::uint64_t a = 21, b = 21;
        Hit stick = p.hit_at(80, 0, 48000.0, a);
        const Hit brush = p.hit_at(80, 5, 48000.0, b);
        EXPECT_EQ(brush.click, 0.0);
        // The click is the one expected difference, so it is cleared before the whole hits are
        // compared.
        stick.click = 0.0;
        EXPECT_EQ(brush, stick) << name(kind);
    }
}

TEST(DrumsHit, SofterStrikesDarkenTheBands) {
    // A longer contact passes less of the high bands.
    const Piece ride = design(Kind::Ride, 0.0);
    std::uint64_t s = 0;
    const Hit soft = ride.hit_at(1, 0, 48000.0, s);
    const Hit hard = ride.hit_at(127, 0, 48000.0, s);
    EXPECT_GT(soft.width, hard.width);
    // Looks at the last band, where a longer contact costs the most.
    EXPECT_LT(soft.band_amps.back(), hard.band_amps.back());
}

TEST(DrumsHit, EmptyPieceGivesEmptyLists) {
    // Only the fields set here differ from a default Piece. The contact of 0.001 s is 48 samples
    // at this rate, and the nonzero patch means zone 5 is tried with a patch but no modes to
    // average.
    Piece empty;
    empty.contact = 0.001;
    empty.level = 0.5;
    empty.brush_patch = 0.3;
    for (std::uint8_t zone = 0; zone < ZONE_COUNT; ++zone) {
        std::uint64_t s = 0;
        const Hit h = empty.hit_at(64, zone, 48000.0, s);
        EXPECT_TRUE(h.mode_amps.empty());
        EXPECT_TRUE(h.band_amps.empty());
        EXPECT_GE(h.width, 1.0);
    }
}

TEST(DrumsHit, SharesFollowTheMembraneShape) {
    const Piece tom = design(Kind::Tom1, 0.0);
    // At the centre only order-0 modes move; positions beyond 0.95 are clamped.
    const std::vector<double> centre = Piece::shares(tom.modes, 0.0);
    for (std::size_t i = 0; i < tom.modes.size(); ++i) {
        const Mode& m = tom.modes[i];
        // J0(0) is 1 and every higher order is 0 at the centre, so the shape leaves either 0.3 /
        // sqrt(norm) or nothing. Reading mn directly relies on all tom modes being membrane modes.
        EXPECT_NEAR(centre[i], m.mn->first == 0 ? 0.3 / std::sqrt(m.norm) : 0.0, 1e-15);
    }
    EXPECT_EQ(Piece::shares(tom.modes, 2.0), Piece::shares(tom.modes, 0.95));
    // Positions below 0 are clamped to the centre.
    EXPECT_EQ(Piece::shares(tom.modes, -1.0), centre);
    const std::vector<double> mid = Piece::shares(tom.modes, 0.5);
    for (std::size_t i = 0; i < tom.modes.size(); ++i) {
        const Mode& m = tom.modes[i];
        EXPECT_NEAR(mid[i], 0.3 * std::cyl_bessel_j(double(m.mn->first), m.j * 0.5) / std::sqrt(m.norm), 1e-12);
    }
    // Plate modes share their drawn excitation.
    const Piece hat = design(Kind::HiHatClosed);
    const std::vector<double> drawn = Piece::shares(hat.modes, 0.3);
    // The strike position plays no part for these modes, so any position must return the drawn
    // values unchanged.
    for (std::size_t i = 0; i < hat.modes.size(); ++i) EXPECT_EQ(drawn[i], hat.modes[i].drawn);
}

}  // namespace
}  // namespace rhombel_core::drums

namespace rhombel_core::drums {
namespace {

// Googletest runs suites whose name ends in DeathTest before the others, so the ending of the name
// has a function.
TEST(DrumsHitDeathTest, ZoneOutsideItsSixValuesAborts) {
    const Piece tom = design(Kind::Tom1);
    std::uint64_t s = 0;
    // Zone 6 is the first value out of range. The call runs in a child process, which must die
    // with \"zone\" in its error output; the cast to void discards the unused Hit.
    EXPECT_DEATH((void)tom.hit_at(64, 6, 48000.0, s), "zone");
}

}  // namespace
}  // namespace rhombel_core::drums
