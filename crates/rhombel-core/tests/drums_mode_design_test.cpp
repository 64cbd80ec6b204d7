/*
 * Checks the drum mode design from the bottom up: Bessel values and their zeros, decay times over
 * frequency, then the builders that turn both into lists of modes and noise bands. Membrane modes
 * take their frequencies from the shared table of zeros, while plate modes come from random draws.
 * The partners step then rewrites those lists in place. Builders that draw take a random state by
 * reference, so the tests compare the final state to count the draws as well as the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/drums/bessel.hpp"
#include "rhombel_core/drums/mode_design.hpp"
#include "rhombel_core/drums/random.hpp"

namespace rhombel_core::drums {
namespace {

TEST(DrumsBessel, MatchesReferenceValues) {
    // Reference values from the power series evaluated in 80-digit decimal arithmetic.
    struct Case {
        std::uint64_t m;
        double x;
        double want;
    };
    const Case cases[] = {
        {0, 1.0, 0.76519768655796661},   {1, 2.0, 0.5767248077568734},      {2, 5.0, 0.046565116277752214},
        {0, 10.0, -0.24593576445134835}, {10, 10.0, 0.20748610663335887},   {5, 2.5, 0.019501625134503219},
        {13, 20.0, -0.2041450525484298}, {0, 30.0, -0.086367983581040211},  {3, 0.001, 2.0833332031250032e-11},
        {1, 24.0, -0.15403806518312121}, {13, 5.0, 1.5207582205849454e-05},
    };
    for (const Case& c : cases) {
        // The tolerance has a floor and a part that grows with the value. For J0(1) it is about
        // 8.4e-11, while for J3(0.001), near 2.1e-11, the floor of 1e-13 still demands about half
        // a percent.
        const double tol = 1e-13 * std::max(1.0, std::fabs(c.want) * 1e3) + std::fabs(c.want) * 1e-11;
        EXPECT_NEAR(bessel_j(c.m, c.x), c.want, tol) << "J" << c.m << "(" << c.x << ")";
    }
    EXPECT_EQ(bessel_j(0, 0.0), 1.0);
    EXPECT_EQ(bessel_j(4, 0.0), 0.0);
    // The true value is 1 - x*x/4, and 2.5e-27 is far below the spacing of doubles near 1, so the
    // result must be exactly 1.
    EXPECT_EQ(bessel_j(0, 1e-13), 1.0);
}

TEST(DrumsBessel, ZerosOfJ0AreTheStandardOnes) {
    const std::vector<double> want = {2.404825557695773, 5.520078110286311, 8.653727912911012, 11.79153443901428,
                                      14.93091770848779, 18.07106396791092, 21.21163662987926, 24.352471530749302};
    const std::vector<double> got = find_zeros(0, 8);
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(DrumsBessel, ZerosTableHoldsEightZerosOfEachOrder) {
    const ZerosTable& table = zeros_table();
    // Both calls must return the same object, since callers hold the reference and compare or
    // index it without copying.
    EXPECT_EQ(&table, &zeros_table());
    for (std::size_t m = 0; m < ZERO_ORDERS; ++m) {
        ASSERT_EQ(table[m].size(), ZERO_COUNT);
        for (std::size_t n = 0; n < ZERO_COUNT; ++n) {
            EXPECT_NEAR(bessel_j(m, table[m][n]), 0.0, 1e-12) << m << "," << n;
            if (n > 0) {
                EXPECT_GT(table[m][n], table[m][n - 1]);
            }
            // Zeros of neighbouring orders interlace.
            if (m > 0) {
                EXPECT_GT(table[m][n], table[m - 1][n]);
            }
        }
    }
    // First zero of J1, third of J7, first of J13 (standard tables: 17.8014).
    EXPECT_NEAR(table[1][0], 3.8317059702075125, 1e-12);
    EXPECT_NEAR(table[7][2], 18.287582832481725, 1e-12);
    EXPECT_NEAR(table[13][0], 17.80143515328244, 1e-12);
}

THREADED_TEST(DrumsBessel, ZerosTableIsBuiltOnceForManyFirstCallers) {
    std::vector<const ZerosTable*> seen(8, nullptr);
    std::vector<std::jthread> threads;
    // Each thread writes its own slot of a vector that no longer grows, so the writes need no
    // lock.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &zeros_table(); });
    // Destroying a jthread joins it, so clearing the vector waits for the writes before the slots
    // are read.
    threads.clear();
    for (const ZerosTable* t : seen) {
        EXPECT_EQ(t, seen[0]);
        EXPECT_EQ((*t)[13].size(), ZERO_COUNT);
    }
}

TEST(DrumsModeDesign, T60InterpolatesInLogTimeOverThirdsOfLogFrequency) {
    // The three times belong to 125, 1000 and 8000 Hz, which lie a factor of 8 apart.
    const T60 triple = {2.0, 0.8, 0.35};
    EXPECT_NEAR(t60_at(125.0, triple), 2.0, 1e-12);
    EXPECT_NEAR(t60_at(1000.0, triple), 0.8, 1e-12);
    EXPECT_NEAR(t60_at(8000.0, triple), 0.35, 1e-12);
    // Halfway between two points in log frequency, about 354 Hz, the time is the geometric mean:
    // sqrt(2.0 * 0.8) is about 1.265 s, not the arithmetic 1.4 s.
    EXPECT_NEAR(t60_at(125.0 * std::sqrt(8.0), triple), std::sqrt(2.0 * 0.8), 1e-12);
    // Below 30 Hz the value holds; beyond 8 kHz the last slope goes on.
    EXPECT_EQ(t60_at(10.0, triple), t60_at(30.0, triple));
    // 64000 Hz is one more factor of 8 past the last point, so the last ratio applies once more:
    // 0.35 * (0.35 / 0.8) is about 0.153 s.
    EXPECT_NEAR(t60_at(64000.0, triple), 0.35 * 0.35 / 0.8, 1e-12);
    // Extrapolation stops at three thirds of log frequency beyond the last point, and the
    // result never falls below 10 ms.
    EXPECT_EQ(t60_at(1e9, triple), t60_at(512000.0, triple));
    // This triple falls tenfold per step and is already at 0.01 s at 8 kHz, so the continued slope
    // would go far lower and the floor decides.
    EXPECT_EQ(t60_at(1e6, {1.0, 0.1, 0.01}), 0.01);
}

TEST(DrumsModeDesign, MembraneKeepsTheZerosUnderItsRatioLimit) {
    const T60 triple = {2.0, 0.8, 0.35};
    const double j01 = zeros_table()[0][0];
    struct Case {
        double limit;
        std::size_t modes;
    };
    // The limit of 0.5 lies below the fundamental's own ratio of 1, yet one mode remains: the
    // fundamental is kept whatever the limit.
    for (const Case c : {Case{9.0, 54}, Case{10.0, 63}, Case{0.5, 1}}) {
        const auto [modes, bands] = membrane(100.0, 0.2, 0.0, c.limit, 18000.0, triple, 1.0);
        ASSERT_EQ(modes.size(), c.modes) << c.limit;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const Mode& m = modes[i];
            ASSERT_TRUE(m.mn.has_value());
            if (i > 0) {
                EXPECT_LE(m.j, c.limit * j01);
            }
            const auto [order, n] = *m.mn;
            // The zero index in mn counts from 1, while the table counts from 0.
            EXPECT_EQ(m.j, zeros_table()[order][n - 1]);
            EXPECT_NEAR(m.hz, 100.0 * m.j / j01, 1e-9);  // no sag
            // A mode's decay is a rate per second. 6.907 is about ln(1000), the exponent of a 60
            // dB fall in amplitude, so a T60 of 2 s gives a rate of about 3.45.
            EXPECT_NEAR(m.decay, 6.907 / t60_at(m.hz, triple), 1e-12);
            EXPECT_FALSE(m.tail);
            EXPECT_EQ(m.drawn, 0.0);
            if (i > 0) {  // listed by order, then by zero index
                const auto [po, pn] = *modes[i - 1].mn;
                EXPECT_TRUE(order > po || (order == po && n == pn + 1));
            }
        }
        EXPECT_EQ(modes[0].mn, (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
        // Third-octave bands from just above the highest mode up to the top frequency.
        ASSERT_FALSE(bands.empty());
        // The first centre lies a sixth of an octave above the limit frequency, so that the band's
        // lower edge meets it. With a limit of 9 that is 900 Hz times 1.122, about 1010 Hz.
        EXPECT_NEAR(bands[0].hz, c.limit * 100.0 * std::pow(2.0, 1.0 / 6.0), 1e-9);
        for (std::size_t k = 1; k < bands.size(); ++k)
            EXPECT_NEAR(bands[k].hz / bands[k - 1].hz, std::pow(2.0, 1.0 / 3.0), 1e-12);
        EXPECT_LT(bands.back().hz, 18000.0);
        // One more third-octave step would reach the top frequency, so the list may not stop
        // early.
        EXPECT_GE(bands.back().hz * std::pow(2.0, 1.0 / 3.0), 18000.0);
        for (const Dense& b : bands) EXPECT_GT(b.level, 0.0);
    }
}

TEST(DrumsModeDesign, MembraneSagLowersTheFundamentalMost) {
    const T60 triple = {2.0, 0.8, 0.35};
    const auto [modes, bands] = membrane(100.0, 0.2, 0.3, 9.0, 18000.0, triple, 1.0);
    const double j01 = zeros_table()[0][0];
    // The sag of 0.3 acts in full on the fundamental: 100 * (1 - 0.3) = 70 Hz.
    EXPECT_NEAR(modes[0].hz, 70.0, 1e-9);
    double last_drop = 1.0;
    // The limit of 9 allows zeros up to about 21.64. The seventh zero of J0 is 21.21 and the
    // eighth 24.35, so order 0 fills indices 0 to 6.
    for (std::size_t n = 1; n < 7; ++n) {  // the order-0 modes, rising
        const double ideal = 100.0 * modes[n].j / j01;
        const double drop = 1.0 - modes[n].hz / ideal;
        EXPECT_GT(drop, 0.0);
        EXPECT_LT(drop, last_drop);
        last_drop = drop;
    }
    EXPECT_LT(last_drop, 2e-4);
}

TEST(DrumsModeDesign, PlateSpreadCountsDrawsAndBands) {
    const T60 triple = {1.0, 1.0, 1.0};
    std::uint64_t state = 42;
    const auto [modes, bands] = plate_spread(1.0 / 12.0, 200.0, 1200.0, 18000.0, 11000.0, triple, 1.0, 1.0, state);
    // The density times the range gives the count, rounded down: 1000 Hz / 12 is 83.3, so 83
    // modes.
    EXPECT_EQ(modes.size(), 83u);
    // Each mode takes six draws, and each draw advances the state by GAMMA. Adding or dropping a
    // draw would shift the random values of whatever shares this state afterwards.
    EXPECT_EQ(state, 42 + std::uint64_t{83} * 6 * GAMMA);
    for (const Mode& m : modes) {
        EXPECT_GE(m.hz, 200.0);
        EXPECT_LT(m.hz, 1200.0);
        EXPECT_FALSE(m.mn.has_value());
        EXPECT_EQ(m.out, 1.0);
        EXPECT_EQ(m.norm, 1.0);
        EXPECT_NE(m.drawn, 0.0);
        EXPECT_GT(m.decay, 0.0);
    }
    // Centres start near 1347 Hz and rise by thirds of an octave while below 18000 Hz. The twelfth
    // is near 17100 Hz.
    EXPECT_EQ(bands.size(), 12u);
    EXPECT_NEAR(bands[0].hz, 1200.0 * std::pow(2.0, 1.0 / 6.0), 1e-9);

    // The first mode from its six draws.
    const double u1 = uniform_after(42, 1);
    EXPECT_EQ(modes[0].hz, 200.0 + u1 * 1000.0);
    // The fourth draw picks the sign of the drawn weight, negative below one half.
    EXPECT_EQ(modes[0].drawn < 0.0, uniform_after(42, 4) < 0.5);

    // Highest at the top: no bands. Fewer than one mode's worth: no modes, state unchanged.
    std::uint64_t s2 = 7;
    EXPECT_TRUE(plate_spread(0.05, 200.0, 18000.0, 18000.0, 11000.0, triple, 1.0, 1.0, s2).second.empty());
    std::uint64_t s3 = 7;
    // 0.001 modes per Hz over 700 Hz gives 0.7, which rounds down to none, so nothing may be drawn
    // either.
    const auto few = plate_spread(0.001, 200.0, 900.0, 18000.0, 11000.0, triple, 1.0, 1.0, s3);
    EXPECT_TRUE(few.first.empty());
    EXPECT_EQ(s3, 7u);
    std::uint64_t s4 = 7;
    // A reversed range must give an empty list rather than a negative count turned into a huge
    // unsigned one.
    EXPECT_TRUE(plate_spread(0.1, 900.0, 200.0, 18000.0, 11000.0, triple, 1.0, 1.0, s4).first.empty());
}

TEST(DrumsModeDesign, WashFillsThirdOctavesUpTo12kHz) {
    const T60 triple = {5.0, 6.5, 2.0};
    const std::vector<Dense> from2k = wash(0.05, 2000.0, 11000.0, triple, 1.0, 0.1);
    // The seventh centre is near 8980 Hz. An eighth band would reach up to about 12.7 kHz, past
    // the 12 kHz end.
    ASSERT_EQ(from2k.size(), 7u);
    for (std::size_t k = 0; k < from2k.size(); ++k) {
        EXPECT_NEAR(from2k[k].hz, 2000.0 * std::pow(2.0, 1.0 / 6.0) * std::pow(2.0, k / 3.0), 1e-8);
        EXPECT_NEAR(from2k[k].decay, 6.907 / t60_at(from2k[k].hz, triple), 1e-12);
    }
    // Level: the square root of half the modes in the band, weighted, times `level`.
    const double c = from2k[0].hz;
    // 0.23156 is the width of a third-octave band relative to its centre, 2^(1/6) - 2^(-1/6). At
    // 2245 Hz the band is about 520 Hz wide and holds about 26 modes, which gives a level of about
    // 0.307.
    EXPECT_NEAR(from2k[0].level, std::sqrt(c * 0.2315633301690333 * 0.05 * 0.5 * 0.7233333333333334) * 0.1, 1e-12);
    // Starting an octave lower adds three third-octave bands to the seven above.
    EXPECT_EQ(wash(0.05, 1000.0, 11000.0, triple, 1.0, 0.1).size(), 10u);
}

std::vector<Mode> test_membrane() { return membrane(100.0, 0.2, 0.1, 9.0, 18000.0, {2.0, 0.8, 0.35}, 1.0).first; }

TEST(DrumsModeDesign, PartnersWithTheOtherTomsTableChangeNothing) {
    auto [modes, bands] = membrane(100.0, 0.2, 0.1, 9.0, 18000.0, {2.0, 0.8, 0.35}, 1.0);
    const auto before_modes = modes;
    const auto before_bands = bands;
    std::uint64_t state = 9;
    // Besides leaving the lists alone, this table must take no draws, or the sounds designed after
    // it from the same state would change.
    partners(modes, bands, OTHER_TOMS_PARTNERS, 1.0, state);
    EXPECT_EQ(modes, before_modes);
    EXPECT_EQ(bands, before_bands);
    EXPECT_EQ(state, 9u);

    partners(modes, bands, HIGH_TOM_PARTNERS, 1.0, state);
    ASSERT_EQ(modes.size(), before_modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // Decay is a rate, so dividing it by 1.3 makes the mode ring 1.3 times longer.
        EXPECT_NEAR(modes[i].decay, before_modes[i].decay / 1.3, 1e-12);
        EXPECT_EQ(modes[i].hz, before_modes[i].hz);
    }
    EXPECT_EQ(bands, before_bands);
    EXPECT_EQ(state, 9u);
}

TEST(DrumsModeDesign, PartnersSplitCopyAndDetuneAsTheTableSays) {
    const std::vector<Mode> source = test_membrane();
    const std::size_t n = source.size();
    std::size_t nonzero_order = 0;
    // Modes of order 0 are not split, so they are counted apart from the others.
    for (const Mode& m : source) nonzero_order += m.mn->first != 0;

    for (const PartnerTable* t : {&KICK_PARTNERS, &SNARE_PARTNERS}) {
        std::vector<Mode> modes = source;
        std::vector<Dense> bands = {{1000.0, 0.5, 10.0}, {2000.0, 0.25, 20.0}};
        std::uint64_t state = 5;
        partners(modes, bands, *t, 1.0, state);
        const bool shells = t->shell_out > 0.0;
        const std::size_t per_source = shells ? 2 : 1;
        // The list holds the inputs, one companion per split mode, then the additions per source.
        // With 54 sources, 47 of them above order 0, that is 155 entries without shell copies and
        // 209 with them.
        ASSERT_EQ(modes.size(), n + nonzero_order + per_source * n);
        // Each source costs three draws and each split two more. The same 54 and 47 give 162 + 94
        // = 256 draws.
        EXPECT_EQ(state, 5 + (3 * n + 2 * nonzero_order) * GAMMA);

        // Split pairs keep the squared output weight; companions follow the input modes.
        std::size_t c = n;
        // The index c walks the companions and moves on only at split modes, so after this loop it
        // points at the first copy or partner.
        for (std::size_t i = 0; i < n; ++i) {
            if (source[i].mn->first == 0) {
                EXPECT_EQ(modes[i].hz, source[i].hz);
                continue;
            }
            const Mode& a = modes[i];
            const Mode& b = modes[c++];
            EXPECT_EQ(a.mn, b.mn);
            EXPECT_NEAR(a.out * a.out + b.out * b.out, source[i].out * source[i].out, 1e-15);
            // The pair sits symmetrically around the source frequency, so its half distance is
            // compared with half of the table's split range. A split_lo of 0.0019 allows a half
            // distance of 0.00095.
            const double delta = (b.hz - a.hz) / (2.0 * source[i].hz);
            EXPECT_GE(delta, 0.5 * t->split_lo - 1e-12);
            EXPECT_LE(delta, 0.5 * t->split_hi + 1e-12);
        }
        // Copies and partners last: per source mode its shell copy, then its partner.
        for (std::size_t i = 0; i < n; ++i) {
            // The last entry of each source's group is the partner. With shells, source 3 has its
            // copy at c + 6 and its partner at c + 7; without them the partner is at c + 3.
            const Mode* partner = &modes[c + per_source * i + per_source - 1];
            if (shells) {
                const Mode& copy = modes[c + 2 * i];
                EXPECT_EQ(copy.hz, source[i].hz);
                EXPECT_NEAR(copy.decay, 6.907 / t->shell_t60, 1e-12);
                EXPECT_NEAR(copy.out, source[i].out * t->shell_out, 1e-15);
                EXPECT_FALSE(copy.tail);
            }
            EXPECT_TRUE(partner->tail);
            EXPECT_EQ(partner->mn, source[i].mn);
            EXPECT_LE(std::fabs(partner->hz / source[i].hz - 1.0), t->detune + 1e-12);
            // Low means below low_limit times the fundamental. Such modes get the extra decibels
            // on top of partner_db.
            const double low_db = source[i].hz < t->low_limit * source[0].hz ? t->partner_low_db : 0.0;
            // Decibels become an amplitude factor through a division by 20: -31.25 dB is about
            // 0.027.
            EXPECT_NEAR(partner->out, source[i].out * std::pow(10.0, (t->partner_db + low_db) / 20.0), 1e-15);
        }
        // Membrane decays lengthened, low modes by the extra factor.
        EXPECT_NEAR(modes[0].decay, source[0].decay / (t->t60_scale * t->low_t60_scale), 1e-12);
        // Bands: longer or shorter by the band factor, then the burst copies.
        ASSERT_EQ(bands.size(), t->burst_level > 0.0 ? 4u : 2u);
        EXPECT_NEAR(bands[0].decay, 10.0 / t->band_t60_scale, 1e-12);
        if (t->burst_level > 0.0) {
            EXPECT_EQ(bands[2].hz, 1000.0);
            // The burst copies follow the input bands in the same order, so index 3 is the copy of
            // band 1. At a burst level of 9, its 0.25 becomes 2.25.
            EXPECT_NEAR(bands[3].level, 0.25 * t->burst_level, 1e-15);
            EXPECT_NEAR(bands[3].decay, 6.907 / t->burst_t60, 1e-12);
        }
    }
}

TEST(DrumsModeDesign, PartnerTablesHoldTheirFigures) {
    // Spot checks of the transcribed tables.
    EXPECT_EQ(KICK_PARTNERS.split_lo, 0.0019);
    EXPECT_EQ(KICK_PARTNERS.partner_low_db, 0.5);
    EXPECT_EQ(KICK_PARTNERS.detune, 0.013);
    EXPECT_EQ(SNARE_PARTNERS.shell_out, 0.625);
    EXPECT_EQ(SNARE_PARTNERS.partner_db, -31.25);
    EXPECT_EQ(SNARE_PARTNERS.partner_t60, (std::array<double, 3>{1.85, 1.85, 0.74}));
    EXPECT_EQ(SNARE_PARTNERS.low_t60_scale, 0.15);
    EXPECT_EQ(SNARE_PARTNERS.burst_level, 9.0);
    EXPECT_EQ(HIGH_TOM_PARTNERS.t60_scale, 1.3);
    // Minus or plus infinity would pass here. Negative infinity in decibels is an amplitude of
    // zero, and the earlier test sees no partner added for this table.
    EXPECT_TRUE(std::isinf(HIGH_TOM_PARTNERS.partner_db));
    EXPECT_EQ(OTHER_TOMS_PARTNERS.shell_t60, 0.05);
    EXPECT_EQ(OTHER_TOMS_PARTNERS.low_limit, 1.5);
}

}  // namespace
}  // namespace rhombel_core::drums
