/*
 * Checks the noise filters from the bottom up: the shared table of cosines and sines, one Band, a
 * Third made of two Bands and a gain, and the Shaped list that scales Thirds to a spectrum.
 * Expected values come from closed formulas, rounded design numbers or the same arithmetic
 * repeated beside the filter. The tables sit in KEPT, which outlives a single test, so its size is
 * compared before and after a call and not with a fixed count. Filters carry state from step to
 * step, so comparisons start from copies in equal states.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/dsp/band.hpp"
#include "rhombel_core/dsp/heard_turns.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/shaped.hpp"
#include "rhombel_core/stream/drums/third.hpp"

namespace {

using namespace rhombel_core::dsp;
using namespace rhombel_core::stream::drums;

std::size_t kept_entries() {
    std::lock_guard guard(KEPT.lock);
    return KEPT.entries.size();
}

TEST(HeardTurns, SharesOneTablePerRateAndAddsNewRatesOnce) {
    const HeardGrid a = heard_turns(48000);
    // Counted after the first 48000 call, so that rate's entry exists whichever tests ran earlier.
    const std::size_t before = kept_entries();
    const HeardGrid b = heard_turns(48000);
    EXPECT_EQ(a.table.get(), b.table.get());
    EXPECT_EQ(kept_entries(), before);

    // A rate no other test uses.
    const HeardGrid c = heard_turns(37123.5);
    EXPECT_EQ(kept_entries(), before + 1);
    EXPECT_NE(c.table.get(), a.table.get());
    // c still holds its table, so an equal address means the same table and not freed memory used
    // again.
    EXPECT_EQ(heard_turns(37123.5).table.get(), c.table.get());
    EXPECT_EQ(kept_entries(), before + 1);
}

TEST(HeardTurns, GridEndsAtTwentyKilohertzOrNyquist) {
    struct Case {
        double fs, step, last_hz;
    };
    // last_hz is the lower of 20000 and fs / 2, and step is last_hz / 4096. At 32000 that gives
    // 16000 / 4096 = 3.90625.
    for (const Case& c :
         {Case{48000, 20000.0 / 4096, 20000}, Case{32000, 3.90625, 16000}, Case{96000, 20000.0 / 4096, 20000}}) {
        SCOPED_TRACE(c.fs);
        const HeardGrid g = heard_turns(c.fs);
        ASSERT_EQ(g.count, 4096u);
        // 4096 steps have 4097 grid points, since both ends are stored.
        ASSERT_EQ(g.table->size(), 4097u);
        EXPECT_DOUBLE_EQ(g.step, c.step);
        const double w = 2 * std::numbers::pi * c.last_hz / c.fs;
        const HeardRow& last = g.table->back();
        EXPECT_NEAR(last[0], std::cos(w), 1e-12);
        EXPECT_NEAR(last[1], std::sin(w), 1e-12);
        EXPECT_NEAR(last[2], std::cos(2 * w), 1e-12);
        EXPECT_NEAR(last[3], std::sin(2 * w), 1e-12);
        EXPECT_EQ(g.table->front(), (HeardRow{1, 0, 1, 0}));
    }
    // At 32 kHz the grid ends exactly at Nyquist.
    EXPECT_NEAR(heard_turns(32000).table->back()[0], -1.0, 1e-15);
}

TEST(HeardTurns, PowerIsTheTrapezoidSum) {
    const HeardGrid g = heard_turns(48000);
    // The two end rows count half: 4095 + 2 * 0.5 = 4096. The sum is not multiplied by the grid
    // step.
    EXPECT_DOUBLE_EQ(heard_power(g, [](const HeardRow&) { return 1.0; }), 4096.0);
    // cos w over a grid that ends below Nyquist: compare with the plain sum.
    double plain = 0;
    for (std::size_t k = 0; k <= 4096; ++k) plain += (*g.table)[k][0];
    const double trapezoid = heard_power(g, [](const HeardRow& r) { return r[0]; });
    EXPECT_NEAR(trapezoid, plain - 0.5 * ((*g.table)[0][0] + (*g.table)[4096][0]), 1e-9);
}

TEST(Band, ShapedMatchesTheDesignExamples) {
    const Band b = Band::shaped(6000, 0.8, 48000);
    EXPECT_EQ(b.b0, 1.0);
    EXPECT_NEAR(b.b1, -0.7645, 1e-4);
    EXPECT_NEAR(b.b2, -0.2355, 1e-4);
    EXPECT_NEAR(b.a1, -1.0012, 1e-4);
    EXPECT_NEAR(b.a2, 0.3747, 1e-4);
    // The numerator factors into (1 - z^-1)(1 + x z^-1), so one zero blocks 0 Hz and x places the
    // other. Here x is about 0.2355, which gives b1 = -0.7645.
    EXPECT_NEAR(b.b1, -b.b2 - 1, 1e-15);  // b1 = x - 1, b2 = -x
    for (double s : {b.x1, b.x2, b.y1, b.y2}) EXPECT_EQ(s, 0.0);
}

TEST(Band, LowQualityPutsBothPolesOnTheRealAxis) {
    const double fs = 48000, hz = 1000, q = 0.3;
    const Band b = Band::shaped(hz, q, fs);
    // At q = 0.3, 1 - 1 / (4 q^2) is negative, so there is no ringing angle and both poles meet at
    // r. Here r is about 0.804, a1 about -1.608 and a2 about 0.646.
    const double r = std::exp(-std::numbers::pi * hz / (q * fs));
    EXPECT_DOUBLE_EQ(b.a1, -2 * r);
    EXPECT_DOUBLE_EQ(b.a2, r * r);
}

TEST(Band, BracketEndThatMeetsTheTargetIsKept) {
    struct Case {
        double hz, q, x;
    };
    // At Nyquist even the lowest zero leaves the section below the target; close below
    // Nyquist with a narrow peak even the highest zero leaves it above.
    for (const Case& c : {Case{24000, 0.8, -0.95}, Case{23900, 20, 0.95}}) {
        SCOPED_TRACE(c.hz);
        const Band b = Band::shaped(c.hz, c.q, 48000);
        // Compared exactly, because the end of the bracket must come back unrefined: x = -0.95
        // gives b2 = 0.95 and b1 = -1.95.
        EXPECT_EQ(b.b2, -c.x);
        EXPECT_EQ(b.b1, c.x - 1);
    }
}

TEST(Band, NewCarriesItsUnitHeardPowerGainInTheNumerator) {
    const Band shaped = Band::shaped(6000, 0.8, 48000);
    const Band b(6000, 0.8, 48000);
    // The unscaled section has b0 = 1, so b0 here is the gain itself. The poles must stay as they
    // were, as scaling a1 or a2 would change the response's shape.
    const double g = b.b0;
    EXPECT_NEAR(g, 1.430, 5e-4);
    EXPECT_DOUBLE_EQ(b.b1, shaped.b1 * g);
    EXPECT_DOUBLE_EQ(b.b2, shaped.b2 * g);
    EXPECT_EQ(b.a1, shaped.a1);
    EXPECT_EQ(b.a2, shaped.a2);
}

TEST(Band, StepAndClearFollowTheDifferenceEquation) {
    Band b = Band::shaped(2000, 2, 44100);
    const double xs[] = {1, -0.5, 0.25, 0.75};
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double x : xs) {
        const double want = b.b0 * x + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        EXPECT_EQ(b.step(x), want);
        // The older values move first; otherwise x2 and y2 would receive the new sample.
        x2 = x1, x1 = x, y2 = y1, y1 = want;
    }
    const Band designed = Band::shaped(2000, 2, 44100);
    b.clear();
    using Fields = std::array<double, 9>;
    // The cast compiles only while Band is exactly nine doubles in size, so an added field shows
    // up here. Clearing must zero the histories and keep the coefficients.
    EXPECT_EQ(std::bit_cast<Fields>(b), std::bit_cast<Fields>(designed));
}

TEST(Third, MatchesTheDesignExampleAndRunsBothSectionsTimesGain) {
    Third t = Third::wide(1000, 4.318, 48000);
    for (const Band* s : {&t.first, &t.second}) {
        EXPECT_EQ(s->b0, 1.0);
        EXPECT_NEAR(s->b1, -0.7772, 1e-4);
        EXPECT_NEAR(s->b2, -0.2228, 1e-4);
        EXPECT_NEAR(s->a1, -1.9373, 1e-4);
        EXPECT_NEAR(s->a2, 0.9540, 1e-4);
    }
    EXPECT_NEAR(t.gain, 0.02256, 1e-5);

    // Copied before t takes a step, so both chains start from the same zero histories. The gain
    // comes after the second section, and exact equality depends on that order.
    Band a = t.first, b = t.second;
    for (double x : {1.0, 0.0, -0.3, 0.9}) EXPECT_EQ(t.step(x), b.step(a.step(x)) * t.gain);
    t.clear();
    for (double s : {t.first.x1, t.first.y2, t.second.x2, t.second.y1}) EXPECT_EQ(s, 0.0);
    EXPECT_NEAR(t.gain, 0.02256, 1e-5);
}

// Uniform noise on [-1, 1) through a unit-heard-power filter comes out with power 1 when
// the filter's band lies well inside the grid.
TEST(UnitHeardPower, FilteredUniformNoiseHasPowerOne) {
    struct Case {
        const char* name;
        double hz, q, fs;
        bool third;
    };
    const Case cases[] = {
        {"band 6 kHz", 6000, 0.8, 48000, false},
        {"band 1 kHz", 1000, 0.7, 44100, false},
        {"third 1 kHz", 1000, 4.318, 48000, true},
        {"third 4 kHz", 4000, 1, 96000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band band(c.hz, c.q, c.fs);
        Third third = Third::wide(c.hz, c.q, c.fs);
        // The fixed seed gives every case the same noise and makes the result repeatable.
        rhombel_core::SplitMix64 rng(7);
        double power = 0;
        const int n = 400000;
        for (int i = 0; i < n; ++i) {
            const double x = 2 * rng.next_f64() - 1;
            const double y = c.third ? third.step(x) : band.step(x);
            power += y * y;
        }
        // The input's own mean square is 1/3, so a result near 1 shows that the filter's gain
        // makes up for that as well as for the band's width.
        EXPECT_NEAR(power / n, 1.0, 0.05);
    }
}

TEST(Shaped, KeepsTheRowsThatFitAndTheirRelativeLevels) {
    struct Case {
        const char* name;
        std::span<const SpectrumRow> rows;
        double level, fs;
        std::size_t kept;
    };
    const Case cases[] = {
        {"brush 48 kHz", BRUSH_SPECTRUM, 1, 48000, 16},
        {"brush 22.05 kHz", BRUSH_SPECTRUM, 1, 22050, 14},  // up to 8000 Hz
        {"wires 48 kHz", WIRE_SPECTRUM, 0.261, 48000, 11},
        {"wires 32 kHz", WIRE_SPECTRUM, 0.261, 32000, 10},  // up to 12500 Hz
        {"brush too low a rate", BRUSH_SPECTRUM, 1, 900, 0},
        {"wires too low a rate", WIRE_SPECTRUM, 0.261, 3000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Shaped> bands = Shaped::make(c.rows, c.level, c.fs);
        ASSERT_EQ(bands.size(), c.kept);
        // With no bands there is no bands[0] to compare with, and the squared amps could not add
        // up to level squared.
        if (bands.empty()) continue;
        double total = 0;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            total += bands[i].amp * bands[i].amp;
            // Band i is compared with row i, so the rows kept must be the first ones of the table,
            // in order.
            const Third want = Third::wide(c.rows[i].hz, 4.318, c.fs);
            EXPECT_EQ(bands[i].third.gain, want.gain);
            EXPECT_EQ(bands[i].third.first.a1, want.first.a1);
            // Relative level of row i to row 0 kept.
            EXPECT_NEAR(20 * std::log10(bands[i].amp / bands[0].amp), c.rows[i].db - c.rows[0].db, 1e-9);
        }
        // The amps are scaled over the kept rows alone: wires at 0.261 total 0.068121 in power
        // with 11 rows or with 10.
        EXPECT_NEAR(total, c.level * c.level, 1e-12);
    }
}

TEST(Shaped, OutputIsAmpTimesItsThird) {
    std::vector<Shaped> bands = Shaped::make(WIRE_SPECTRUM, 0.261, 48000);
    Shaped s = bands[3];
    // Taken before s steps, so t runs through the same states as the Third inside s.
    Third t = s.third;
    for (double x : {0.5, -1.0, 0.25}) EXPECT_EQ(s.step(x), s.amp * t.step(x));
}

}  // namespace
