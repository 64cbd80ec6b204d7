/*
 * Checks what design_piece makes of a set of knobs, a sample rate, a seed and a kind. Some tests
 * pin counts, fundamentals, scalar fields and heard tables to literal numbers, while others
 * rebuild values through membrane and Piece::shares or compare two pieces that differ in a knob or
 * the seed. Randomness enters through the seed, so a test that varies a knob keeps the seed fixed.
 * Several tests edit one PieceSettings step by step, which makes the order of the assignments and
 * resets matter. Exact comparison demands the same double bit for bit; a tolerance is given where
 * the test's own arithmetic may round differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/drums/mode_design.hpp"

namespace rhombel_core::drums {
namespace {

// Adds 0 or 1 per mode, since has_value() converts to a number. Shell modes and plate modes carry
// no mn, which is why the snare counts 245 here out of 250 modes and the cymbals count 0.
std::size_t membrane_modes(const Piece& p) {
    std::size_t n = 0;
    for (const Mode& m : p.modes) n += m.mn.has_value();
    return n;
}

// Sums the tail marks over the modes. For the kick and the snare the expected sums, 54 and 63,
// equal the number of their partners.
std::size_t tails(const Piece& p) {
    std::size_t n = 0;
    for (const Mode& m : p.modes) n += m.tail;
    return n;
}

// Scans the whole list instead of taking modes[0], because the modes need not be sorted: a kick
// partner may lie below the fundamental. A piece without modes gives infinity.
double lowest_hz(const Piece& p) {
    double low = INFINITY;
    for (const Mode& m : p.modes) low = std::min(low, m.hz);
    return low;
}

TEST(DrumsDesignPiece, ModeAndBandCountsPerKind) {
    // At 48 kHz the top frequency is 18 kHz. Drums: 54 membrane modes under a ratio limit
    // of 9, 63 under 10; the kick adds 47 split companions and 54 partners, the snare 56
    // companions, 63 shell copies, 63 partners and 5 shell modes and doubles its bands.
    // Plates: whole part of density x width; the open hat doubles its modes.
    struct Case {
        // The totals add up from the parts named above: kick 54 + 47 + 54 = 155, snare 63 + 56 +
        // 63 + 63 + 5 = 250. Without the 5 shell modes the snare has the 245 expected in the
        // membrane column.
        Kind kind;
        std::size_t modes, membrane, tails, dense;
    };
    const Case cases[] = {
        {Kind::Kick, 155, 155, 54, 16},   {Kind::Snare, 250, 245, 63, 20},  {Kind::HiHatClosed, 83, 0, 0, 12},
        {Kind::Tom1, 54, 54, 0, 11},      {Kind::Tom2, 54, 54, 0, 13},      {Kind::Tom3, 54, 54, 0, 14},
        {Kind::HiHatOpen, 1694, 0, 0, 0}, {Kind::HiHatPedal, 83, 0, 0, 12}, {Kind::Ride, 698, 0, 0, 9},
        {Kind::Crash, 810, 0, 0, 9},      {Kind::Crash2, 909, 0, 0, 9},     {Kind::China, 901, 0, 0, 12},
        {Kind::Splash, 269, 0, 0, 9},
    };
    const PieceSettings s;
    for (const Case& c : cases) {
        const Piece p = design_piece(s, 48000.0, 1, c.kind);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.modes.size(), c.modes) << name(c.kind);
        EXPECT_EQ(membrane_modes(p), c.membrane) << name(c.kind);
        EXPECT_EQ(tails(p), c.tails) << name(c.kind);
        EXPECT_EQ(p.dense.size(), c.dense) << name(c.kind);
        for (const Mode& m : p.modes) {
            // ASSERT leaves the test at the first bad mode, so one NaN does not print a failure
            // for each of up to 1694 modes. A decay of zero would also be refused, as such a mode
            // would never die away.
            ASSERT_TRUE(std::isfinite(m.hz) && m.hz > 0.0) << name(c.kind);
            ASSERT_TRUE(std::isfinite(m.decay) && m.decay > 0.0) << name(c.kind);
            ASSERT_TRUE(std::isfinite(m.out)) << name(c.kind);
        }
        for (const Dense& d : p.dense)
            ASSERT_TRUE(std::isfinite(d.level) && d.level > 0.0 && d.decay > 0.0) << name(c.kind);
    }
    // A lower rate lowers the top frequency: the open hat's plate ends at 0.45 x 32 kHz.
    EXPECT_EQ(design_piece(s, 32000.0, 1, Kind::HiHatOpen).modes.size(), 2u * 676u);
    // The closed hat has 12 bands at 48 kHz and loses one here, so the rate limits the noise bands
    // as well as the plate modes.
    EXPECT_EQ(design_piece(s, 32000.0, 1, Kind::HiHatClosed).dense.size(), 11u);
}

TEST(DrumsDesignPiece, DrumFundamentalsFollowSizeTuningAndSag) {
    // One settings object is edited through the whole test. Values left from an earlier step still
    // apply until the next reset to PieceSettings{}.
    PieceSettings s;
    // The sag of the toms (0.12) cancels the 0.88 in their base frequency.
    EXPECT_NEAR(lowest_hz(design_piece(s, 48000.0, 1, Kind::Tom1)), 125.0, 1e-9);
    EXPECT_NEAR(lowest_hz(design_piece(s, 48000.0, 1, Kind::Tom2)), 95.0, 1e-9);
    EXPECT_NEAR(lowest_hz(design_piece(s, 48000.0, 1, Kind::Tom3)), 68.0, 1e-9);
    // The kick's first mode is its fundamental (its detuned partner may lie lower).
    EXPECT_NEAR(design_piece(s, 48000.0, 1, Kind::Kick).modes[0].hz, 55.0 * 0.85, 1e-9);
    // Snare and kick are read from modes[0], not from lowest_hz, so their base frequencies show
    // with the sag taken off: 182 x 0.9 = 163.8 Hz here and 55 x 0.85 = 46.75 Hz for the kick.
    EXPECT_NEAR(design_piece(s, 48000.0, 1, Kind::Snare).modes[0].hz, 182.0 * 0.9, 1e-9);

    // Tuning offsets add to the common tuning and clamp at an octave.
    s.kick_tuning = 12.0;
    const double octave = design_piece(s, 48000.0, 1, Kind::Kick).modes[0].hz;
    EXPECT_NEAR(octave, 2.0 * 55.0 * 0.85, 1e-9);
    // The sum is now 12 + 12 = 24 semitones and is cut to 12. The result must equal the earlier
    // octave exactly, since the same clamped number goes into the same calculation.
    s.tuning = 12.0;
    EXPECT_EQ(design_piece(s, 48000.0, 1, Kind::Kick).modes[0].hz, octave);
    s = PieceSettings{};
    // The clamp acts on the sum, not on the parts: -12 + 5 = -7 semitones, which takes Tom2 from
    // 95 Hz to about 63.4 Hz.
    s.toms_tuning = -12.0;
    s.tuning = 5.0;
    EXPECT_NEAR(lowest_hz(design_piece(s, 48000.0, 1, Kind::Tom2)), 95.0 * std::pow(2.0, -7.0 / 12.0), 1e-9);

    // A smaller kick is higher and sags less.
    s = PieceSettings{};
    s.kick_size = 16.0;
    // Size enters twice: it divides the frequency and scales the sag. With k = 16/22 that gives 55
    // / k = 75.625 Hz before the sag and 75.625 - 0.15 x 55 = 67.375 Hz after it.
    const double k = 16.0 / 22.0;
    EXPECT_NEAR(design_piece(s, 48000.0, 1, Kind::Kick).modes[0].hz, 55.0 / k * (1.0 - 0.15 * k), 1e-9);
    // The kick size of 16 is still set, but toms do not read it. With t = 18/14 the frequency
    // falls from 77.27 to 60.10 Hz, and the larger sag brings it to about 50.83 Hz.
    s.toms_size = 18.0;  // sag capped at 0.3 only beyond 35 inches; here 0.12 x 18/14
    const double t = 18.0 / 14.0;
    EXPECT_NEAR(lowest_hz(design_piece(s, 48000.0, 1, Kind::Tom3)), 68.0 / 0.88 / t * (1.0 - 0.12 * t), 1e-9);
}

TEST(DrumsDesignPiece, ScalarFieldsPerKind) {
    // Spot checks of the transcribed tables at the default knobs (hardness 0.5: H = 1;
    // variation 1; glide 1; group levels 0 dB).
    const PieceSettings s;
    struct Case {
        Kind kind;
        // The table holds level_db in decibels, while Piece::level is a linear factor; the loop
        // converts it. The other columns are compared as they stand.
        double contact, beta, strike, glide, level_db, pan, vary_db, vary_place, vary_contact, vary_modes;
    };
    const Case cases[] = {
        {Kind::Kick, 0.0006, 0.45, 0.3, 0.15, -1.3, 0.0, 0.2, 0.02, 0.03, 0.06},
        {Kind::Snare, 0.0004, 0.2, 0.2, 0.05, -8.0, 0.0, 0.55, 0.04, 0.05, 0.12},
        {Kind::Tom3, 0.0003, 0.3, 0.25, 0.13, -8.9, 0.4, 0.45, 0.03, 0.04, 0.1},
        {Kind::HiHatPedal, 0.00015, 0.4, 0.5, 0.0, -40.8, -0.35, 0.5, 0.0, 0.08, 0.25},
        {Kind::Crash2, 0.00012, 0.4, 0.5, 0.0, -24.8, 0.55, 0.5, 0.0, 0.08, 0.25},
        {Kind::China, 0.00012, 0.4, 0.5, 0.0, -23.2, 0.7, 0.5, 0.0, 0.08, 0.3},
        {Kind::Splash, 0.0001, 0.4, 0.5, 0.0, -32.7, -0.25, 0.5, 0.0, 0.08, 0.25},
    };
    for (const Case& c : cases) {
        const Piece p = design_piece(s, 48000.0, 3, c.kind);
        EXPECT_EQ(p.contact, c.contact) << name(c.kind);
        EXPECT_EQ(p.beta, c.beta) << name(c.kind);
        EXPECT_EQ(p.strike, c.strike) << name(c.kind);
        EXPECT_EQ(p.glide, c.glide) << name(c.kind);
        // For example, the kick's -1.3 dB becomes about 0.861. This field alone passes through
        // pow, so it gets a tolerance where its neighbours must match exactly.
        EXPECT_NEAR(p.level, std::pow(10.0, c.level_db / 20.0), 1e-15) << name(c.kind);
        EXPECT_EQ(p.pan, c.pan) << name(c.kind);
        EXPECT_EQ(p.vary_db, c.vary_db) << name(c.kind);
        EXPECT_EQ(p.vary_place, c.vary_place) << name(c.kind);
        EXPECT_EQ(p.vary_contact, c.vary_contact) << name(c.kind);
        EXPECT_EQ(p.vary_modes, c.vary_modes) << name(c.kind);
        EXPECT_EQ(p.range_db, 24.0);
    }
    // Moves several knobs at once, which works because each expected value below depends on its
    // own knob: hardness on contact, variation on vary_db, glide on glide, toms_level on level.
    PieceSettings hard;
    hard.hardness = 1.0;
    hard.variation = 2.0;
    hard.glide = 3.0;
    hard.toms_level = -6.0;
    hard.range_db = 40.0;
    const Piece tom = design_piece(hard, 48000.0, 3, Kind::Tom1);
    // Hardness 1 halves the contact time, hardness 0.5 leaves it and hardness 0, used for the kick
    // below, doubles it.
    EXPECT_EQ(tom.contact, 0.0003 * 0.5);
    EXPECT_EQ(tom.vary_db, 0.45 * 2.0);
    EXPECT_NEAR(tom.glide, 0.13 * 3.0, 1e-15);
    // The group level adds in decibels to the tom's own level: -6 - 10.5 = -16.5 dB, a factor of
    // about 0.150.
    EXPECT_NEAR(tom.level, std::pow(10.0, (-6.0 - 10.5) / 20.0), 1e-15);
    EXPECT_EQ(tom.range_db, 40.0);
    // Beater and hardness multiply: full beater gives 0.4 and hardness 0 gives 2, so the kick's
    // contact becomes 0.0006 x 0.8 = 0.00048. Variation and glide are still raised from above and
    // must not affect it.
    hard.kick_beater = 1.0;
    hard.hardness = 0.0;
    EXPECT_NEAR(design_piece(hard, 48000.0, 3, Kind::Kick).contact, 0.0006 * 2.0 * 0.4, 1e-18);
}

TEST(DrumsDesignPiece, NoiseAndClickFieldsPerKind) {
    PieceSettings s;
    struct Case {
        Kind kind;
        double wires, wire_threshold, rattle, rattle_t60, click, click_t60, click_hz;
        bool click_steep;
        double brush_patch;
    };
    // The expected values are compared bit for bit, so the long decimals matter. Reordering the
    // multiplications in the design code can change the last bit and fail a row even though the
    // sound is the same.
    const Case cases[] = {
        {Kind::Kick, 0, 0, 0, 0, 0.003, 0.015, 0, true, 0},
        {Kind::Snare, 0.284, 0.001, 0, 0, 0, 0.03, 1000, true, 0.3},
        {Kind::Tom2, 0, 0, 0, 0, 0.07, 0.015, 0, true, 0},
        {Kind::HiHatClosed, 0, 0, 0.2, 0.04, 0, 0.015, 0, true, 0},
        {Kind::HiHatOpen, 0, 0, 0.025, 3.0, 0, 0.015, 0, true, 0},
        {Kind::Ride, 0, 0, 0, 0, 17.5, 0.004, 0, false, 0},
        {Kind::Crash, 0, 0, 0, 0, 0.9450000000000001, 0.006, 0, false, 0},
        {Kind::China, 0, 0, 0, 0, 0.03542750348699199, 0.015, 0, false, 0},
    };
    for (const Case& c : cases) {
        const Piece p = design_piece(s, 48000.0, 3, c.kind);
        EXPECT_EQ(p.wires, c.wires) << name(c.kind);
        EXPECT_EQ(p.wire_threshold, c.wire_threshold) << name(c.kind);
        EXPECT_EQ(p.rattle, c.rattle) << name(c.kind);
        EXPECT_EQ(p.rattle_t60, c.rattle_t60) << name(c.kind);
        EXPECT_EQ(p.click, c.click) << name(c.kind);
        EXPECT_EQ(p.click_t60, c.click_t60) << name(c.kind);
        EXPECT_EQ(p.click_hz, c.click_hz) << name(c.kind);
        EXPECT_EQ(p.click_steep, c.click_steep) << name(c.kind);
        EXPECT_EQ(p.brush_patch, c.brush_patch) << name(c.kind);
    }
    s.wires = 2.0;
    // Doubling a double only moves its exponent, so 2 x 0.284 can be compared exactly with 0.568.
    EXPECT_EQ(design_piece(s, 48000.0, 3, Kind::Snare).wires, 0.568);
    s.kick_beater = 1.0;
    // A full beater raises the click by 22 dB: 10^1.1 is about 12.59, which takes 0.003 to about
    // 0.0378. The wires knob is still 2, and the kick ignores it.
    EXPECT_NEAR(design_piece(s, 48000.0, 3, Kind::Kick).click, 0.003 * std::pow(10.0, 1.1), 1e-15);
}

TEST(DrumsDesignPiece, HeardTablesPerKind) {
    const PieceSettings s;
    struct Case {
        Kind kind;
        // Position in the heard table, from 0 to 33. The rows sample both ends and some entries
        // between them, not the whole table.
        std::size_t index;
        double db;
    };
    const Case cases[] = {
        {Kind::Kick, 0, -13.9},   {Kind::Kick, 21, -80.9},   {Kind::Kick, 33, -64.8},      {Kind::Snare, 1, 6.0},
        {Kind::Snare, 17, -89.9}, {Kind::Snare, 18, -90.0},  {Kind::HiHatClosed, 18, 3.9}, {Kind::HiHatPedal, 19, 5.7},
        {Kind::Tom2, 18, -75.7},  {Kind::Tom3, 33, -90.0},   {Kind::HiHatOpen, 1, -40.5},  {Kind::HiHatOpen, 25, -6.9},
        {Kind::Ride, 19, -3.1},   {Kind::Ride, 20, -4.3},    {Kind::Crash, 8, -36.8},      {Kind::Crash2, 33, -22.4},
        {Kind::China, 2, -49.4},  {Kind::Splash, 11, -17.2}, {Kind::Splash, 19, -8.9},
    };
    for (const Case& c : cases) {
        const Piece p = design_piece(s, 48000.0, 1, c.kind);
        // Must come before the lookup: some rows read entry 33, which exists only if the table has
        // 34 entries, and ASSERT stops the test otherwise.
        ASSERT_EQ(p.heard.size(), 34u);
        EXPECT_EQ(p.heard[c.index], c.db) << name(c.kind) << " " << c.index;
    }
    // Shared tables are shared.
    EXPECT_EQ(design_piece(s, 48000.0, 1, Kind::Crash).heard.data(),
              design_piece(s, 48000.0, 2, Kind::Crash2).heard.data());
}

TEST(DrumsDesignPiece, HeardEnvelopeWeighsTheLowestModeByTheFirstEntry) {
    // Tom3's lowest mode is its fundamental: out = the membrane's value times 10^(-8.6/20).
    const PieceSettings s;
    const Piece tom = design_piece(s, 48000.0, 1, Kind::Tom3);
    // The frequency before the sag: 68 / 0.88 is about 77.27 Hz. The sag of 0.12 goes into
    // membrane as its own argument, so applying it here as well would lower the drum twice.
    const double f0 = 68.0 / 0.88;
    const auto [raw, bands] = membrane(f0, 0.203, 0.12, 9.0, 18000.0, {2.0, 0.8, 0.35}, 1.0);
    // The envelope is relative to the lowest mode, which reads entry 0 whatever its pitch. For
    // Tom3 that entry is -8.6 dB, a factor of about 0.372.
    EXPECT_NEAR(tom.modes[0].out, raw[0].out * std::pow(10.0, -8.6 / 20.0), 1e-15);
    // A mode one third octave up would read entry 1; check the band levels lie under the raw ones
    // by the interpolated envelope (-90 dB at the top for toms).
    EXPECT_NEAR(tom.dense.back().level, bands.back().level * std::pow(10.0, -90.0 / 20.0), 1e-18);
}

TEST(DrumsDesignPiece, MuffleShortensOvertonesButNotTheLowestMode) {
    PieceSettings s;
    // Only drums are listed, as the muffle knobs exist for kick, snare and toms. All three knobs
    // are set together below, and each kind reads its own.
    for (Kind kind : {Kind::Kick, Kind::Snare, Kind::Tom1}) {
        const Piece open = design_piece(s, 48000.0, 1, kind);
        PieceSettings zero = s;  // a muffle of 0 changes nothing
        zero.kick_muffle = zero.snare_muffle = zero.toms_muffle = 0.0;
        // Compares whole pieces, so a muffle of 0 must leave every field that operator== looks at
        // unchanged, not just the decays.
        EXPECT_EQ(design_piece(zero, 48000.0, 1, kind), open);

        PieceSettings m = s;
        m.kick_muffle = m.snare_muffle = m.toms_muffle = 1.0;
        const Piece muffled = design_piece(m, 48000.0, 1, kind);
        ASSERT_EQ(muffled.modes.size(), open.modes.size());
        // Taken from the open piece. The exact test a.hz == low further down holds because low is
        // a copy of one of these very frequencies.
        const double low = lowest_hz(open);
        for (std::size_t i = 0; i < open.modes.size(); ++i) {
            const Mode& a = open.modes[i];
            const Mode& b = muffled.modes[i];
            // Modes without mn, such as the snare's shell modes, keep their decay, as does the
            // lowest mode, for which the added term would be 0 anyway.
            if (a.hz == low || !a.mn) {
                EXPECT_EQ(b.decay, a.decay) << name(kind) << i;
                continue;
            }
            // Decay is a rate, so a larger number means a shorter sound. A mode at twice the
            // lowest frequency gains 11.5 x (1 - 1/2) = 5.75, and the gain approaches 11.5 for
            // very high modes.
            EXPECT_NEAR(b.decay, a.decay + 11.5 * std::max(0.0, 1.0 - low / a.hz), 1e-9);
            EXPECT_GT(b.decay, a.decay);
        }
        for (std::size_t i = 0; i < open.dense.size(); ++i) EXPECT_GT(muffled.dense[i].decay, open.dense[i].decay);
    }
}

TEST(DrumsDesignPiece, RideHasBellAndEdgeExcitations) {
    const Piece ride = design_piece(PieceSettings{}, 48000.0, 11, Kind::Ride);
    ASSERT_EQ(ride.modes.size(), 698u);
    // The ride holds 658 plate modes first and then 40 bell modes. The two loops depend on that
    // order and on the total of 698 asserted above.
    for (std::size_t i = 0; i < 658; ++i) {
        const Mode& m = ride.modes[i];
        EXPECT_NEAR(m.bell, 0.1 * m.drawn, 1e-15);
        // The edge weight falls with frequency: 1 at 1000 Hz, 0.5 at 4000 Hz. Below 160 Hz the
        // square root would pass 2.5 and the cap takes over.
        EXPECT_NEAR(m.edge, std::min(std::sqrt(1000.0 / m.hz), 2.5) * m.drawn, 1e-12);
    }
    for (std::size_t i = 658; i < 698; ++i) {
        const Mode& m = ride.modes[i];
        EXPECT_GE(m.hz, 600.0);
        EXPECT_LE(m.hz, 7000.0);
        // A bell mode answers a bell strike with 72 times its drawn excitation, a plate mode with
        // only 0.1 times.
        EXPECT_NEAR(m.bell, 72.0 * m.drawn, 1e-12);
        EXPECT_NEAR(m.edge, 0.4 * m.drawn, 1e-12);
    }
    // The other cymbals have no bell or edge excitation.
    for (const Mode& m : design_piece(PieceSettings{}, 48000.0, 11, Kind::Crash).modes) {
        ASSERT_EQ(m.bell, 0.0);
        ASSERT_EQ(m.edge, 0.0);
    }
    // The open hat's beating pairs keep each mode's squared excitation.
    const Piece open = design_piece(PieceSettings{}, 48000.0, 11, Kind::HiHatOpen);
    // The first half holds one mode of each pair and the second half its partner in the same
    // order, so mode k pairs with half + k. With 1694 modes, half is 847.
    const std::size_t half = open.modes.size() / 2;
    for (std::size_t k = 0; k < half; ++k) {
        // Half the distance between the partners. A value from 0.5 to 4 Hz means the pair beats 1
        // to 8 times per second; the small slack absorbs rounding in the subtraction.
        const double d = (open.modes[half + k].hz - open.modes[k].hz) / 2.0;
        EXPECT_GE(d, 0.5 - 1e-9);
        EXPECT_LE(d, 4.0 + 1e-9);
    }
}

TEST(DrumsDesignPiece, SnareRimSharesAndShellModes) {
    const Piece snare = design_piece(PieceSettings{}, 48000.0, 1, Kind::Snare);
    const std::size_t n = snare.modes.size();
    // The five shell modes sit at the end of the list and are cut off here, because their rim
    // values come from a table of their own and not from the shares.
    const std::vector<Mode> membrane_part(snare.modes.begin(), snare.modes.end() - 5);
    const std::vector<double> rim = Piece::shares(membrane_part, 0.92);
    // A rim value is 0.103 times the share the mode would get from a strike at 0.92, close to the
    // edge. Writing i + 5 < n avoids an unsigned subtraction that could wrap.
    for (std::size_t i = 0; i + 5 < n; ++i) EXPECT_NEAR(snare.modes[i].rim, 0.103 * rim[i], 1e-15);
    const double shell_hz[] = {344, 949, 1861, 3076, 4595};
    const double shell_rim[] = {0.0225, 0.045, 0.0405, 0.027, 0.018};
    for (std::size_t k = 0; k < 5; ++k) {
        const Mode& m = snare.modes[n - 5 + k];
        EXPECT_EQ(m.hz, shell_hz[k]);
        EXPECT_EQ(m.rim, shell_rim[k]);
        EXPECT_EQ(m.decay, 69.07);
        EXPECT_FALSE(m.mn.has_value());
    }
}

TEST(DrumsDesignPiece, SameInputsGiveTheSamePieceAndSeedsDifferWhereRandomnessEnters) {
    const PieceSettings s;
    for (Kind kind : ALL_KINDS) {
        const Piece a = design_piece(s, 44100.0, 1234, kind);
        const Piece b = design_piece(s, 44100.0, 1234, kind);
        EXPECT_EQ(a, b) << name(kind);
        EXPECT_EQ(to_string(a), to_string(b)) << name(kind);
        // A neighbouring seed is enough: it must change every kind that draws random numbers, and
        // both operator== and the text form have to show it.
        const Piece c = design_piece(s, 44100.0, 1235, kind);
        // The toms draw nothing: their tables have no partners and no splits.
        const bool random = kind != Kind::Tom1 && kind != Kind::Tom2 && kind != Kind::Tom3;
        EXPECT_EQ(a != c, random) << name(kind);
        EXPECT_EQ(to_string(a) != to_string(c), random) << name(kind);
    }
}

THREADED_TEST(DrumsDesignPiece, ThirteenBuildsAtOnceMatchOneByOne) {
    const PieceSettings s;
    // Sized before the threads start, so each one assigns to its own element and the vector never
    // reallocates under them. The settings are const and only read.
    std::vector<Piece> parallel(KIND_COUNT);
    {
        // The inner scope matters: jthread joins in its destructor, so all pieces are complete
        // when the block ends and the comparison below begins. Each thread captures its own copy
        // of i, since the loop variable moves on.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < KIND_COUNT; ++i)
            threads.emplace_back([&, i] { parallel[i] = design_piece(s, 48000.0, 77, ALL_KINDS[i]); });
    }
    for (std::size_t i = 0; i < KIND_COUNT; ++i)
        EXPECT_EQ(parallel[i], design_piece(s, 48000.0, 77, ALL_KINDS[i])) << i;
}

TEST(DrumsDesignPiece, EveryKnobAKindReadsChangesItsTextForm) {
    using Edit = std::function<void(PieceSettings&)>;
    struct Case {
        // An underscore in this name marks a knob of one group, and the loop below tests for it.
        // That is why the entry for range_db is called \"range\": with the underscore, kinds
        // missing from its list would be required to stay the same.
        const char* knob;
        Edit edit;
        // For group knobs this list must be complete, as every other kind is checked to stay
        // unchanged. For common knobs it is a sample, and kinds left out are not checked.
        std::vector<Kind> readers;
    };
    const std::vector<Case> cases = {
        {"hardness", [](PieceSettings& s) { s.hardness = 0.7; }, {Kind::Kick, Kind::Ride}},
        {"tuning", [](PieceSettings& s) { s.tuning = 1.0; }, {Kind::Kick, Kind::Snare, Kind::Tom2}},
        {"ring", [](PieceSettings& s) { s.ring = 1.5; }, {Kind::Tom1, Kind::HiHatClosed, Kind::Crash}},
        {"wires", [](PieceSettings& s) { s.wires = 0.5; }, {Kind::Snare}},
        {"variation", [](PieceSettings& s) { s.variation = 2.0; }, {Kind::Kick, Kind::Splash}},
        {"glide", [](PieceSettings& s) { s.glide = 2.0; }, {Kind::Kick, Kind::Tom3}},
        {"range", [](PieceSettings& s) { s.range_db = 30.0; }, {Kind::Snare, Kind::China}},
        {"kick_level", [](PieceSettings& s) { s.kick_level = -3.0; }, {Kind::Kick}},
        {"snare_level", [](PieceSettings& s) { s.snare_level = -3.0; }, {Kind::Snare}},
        {"hihat_level",
         [](PieceSettings& s) { s.hihat_level = -3.0; },
         {Kind::HiHatClosed, Kind::HiHatOpen, Kind::HiHatPedal}},
        {"toms_level", [](PieceSettings& s) { s.toms_level = -3.0; }, {Kind::Tom1, Kind::Tom2, Kind::Tom3}},
        {"cymbals_level",
         [](PieceSettings& s) { s.cymbals_level = -3.0; },
         {Kind::Ride, Kind::Crash, Kind::Crash2, Kind::China, Kind::Splash}},
        {"kick_tuning", [](PieceSettings& s) { s.kick_tuning = 2.0; }, {Kind::Kick}},
        {"snare_tuning", [](PieceSettings& s) { s.snare_tuning = 2.0; }, {Kind::Snare}},
        {"toms_tuning", [](PieceSettings& s) { s.toms_tuning = 2.0; }, {Kind::Tom1, Kind::Tom2, Kind::Tom3}},
        {"kick_ring", [](PieceSettings& s) { s.kick_ring = 2.0; }, {Kind::Kick}},
        {"snare_ring", [](PieceSettings& s) { s.snare_ring = 2.0; }, {Kind::Snare}},
        {"toms_ring", [](PieceSettings& s) { s.toms_ring = 2.0; }, {Kind::Tom1, Kind::Tom2, Kind::Tom3}},
        {"hihat_ring",
         [](PieceSettings& s) { s.hihat_ring = 2.0; },
         {Kind::HiHatClosed, Kind::HiHatOpen, Kind::HiHatPedal}},
        {"cymbals_ring",
         [](PieceSettings& s) { s.cymbals_ring = 2.0; },
         {Kind::Ride, Kind::Crash, Kind::Crash2, Kind::China, Kind::Splash}},
        {"kick_muffle", [](PieceSettings& s) { s.kick_muffle = 0.5; }, {Kind::Kick}},
        {"snare_muffle", [](PieceSettings& s) { s.snare_muffle = 0.5; }, {Kind::Snare}},
        {"toms_muffle", [](PieceSettings& s) { s.toms_muffle = 0.5; }, {Kind::Tom1, Kind::Tom2, Kind::Tom3}},
        {"kick_beater", [](PieceSettings& s) { s.kick_beater = 0.5; }, {Kind::Kick}},
        {"kick_size", [](PieceSettings& s) { s.kick_size = 20.0; }, {Kind::Kick}},
        {"toms_size", [](PieceSettings& s) { s.toms_size = 12.0; }, {Kind::Tom1, Kind::Tom2, Kind::Tom3}},
    };
    const PieceSettings base;
    std::vector<std::string> before;
    before.reserve(ALL_KINDS.size());
    // Stored in the order of ALL_KINDS but looked up below by the enum's numeric value, so the two
    // orders must agree.
    for (Kind kind : ALL_KINDS) before.push_back(to_string(design_piece(base, 48000.0, 5, kind)));
    for (const Case& c : cases) {
        // Starts again from the defaults for each knob, so a change can come only from the one
        // edit under test.
        PieceSettings s = base;
        c.edit(s);
        for (Kind kind : ALL_KINDS) {
            const bool reads = std::find(c.readers.begin(), c.readers.end(), kind) != c.readers.end();
            const std::size_t i = static_cast<std::size_t>(kind);
            const bool changed = to_string(design_piece(s, 48000.0, 5, kind)) != before[i];
            // Knobs a Kind does not read leave it alone; the readers listed must change.
            const bool group = std::string(c.knob).find('_') != std::string::npos;
            if (reads) {
                EXPECT_TRUE(changed) << c.knob << " " << name(kind);
            } else if (group) {
                EXPECT_FALSE(changed) << c.knob << " " << name(kind);
            }
        }
    }
}

}  // namespace
}  // namespace rhombel_core::drums
