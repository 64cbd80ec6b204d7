/*
 * Checks single equaliser sections, first by evaluating their designed response and then by
 * running samples through them. Bands 1 to 6 are tested as peaks, 0 and 7 as shelves. A section
 * holds coefficients while the caller owns the two memory values passed to process, so one section
 * can serve several signals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "rhombel_core/eq/section.hpp"

namespace {

using rhombel_core::eq::BANDS;
using rhombel_core::eq::Section;

double db_at(const Section& s, double hz, double rate) {
    // The section gives squared magnitude at an angle in radians per sample, hence the factor 10
    // rather than 20. A power of 4 reads as about 6.02 dB, and 1000 Hz at 48000 is about 0.131
    // radians.
    return 10.0 * std::log10(s.power(2.0 * std::numbers::pi * hz / rate));
}

TEST(EqSection, PeaksReachTheirGainAtTheirCentre) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (std::size_t band = 1; band <= 6; ++band) {
            for (double gain : {-12.0, -3.0, 6.0, 12.0}) {
                const Section s(band, gain, rate);
                EXPECT_NEAR(db_at(s, BANDS[band].centre_hz, rate), gain, 1e-9) << "band " << band << " rate " << rate;
                // Far from the centre a peak leaves the sound alone.
                EXPECT_NEAR(db_at(s, BANDS[band].centre_hz / 64.0, rate), 0.0, 0.1);
            }
        }
    }
}

TEST(EqSection, ShelvesHaveTheirPlateaus) {
    const double rate = 48000.0;
    for (double gain : {-12.0, -6.0, 6.0, 12.0}) {
        const Section low(0, gain, rate);
        EXPECT_NEAR(db_at(low, 1.0, rate), gain, 0.01);                      // low plateau
        EXPECT_NEAR(db_at(low, 20000.0, rate), 0.0, 0.05);                   // untouched highs
        EXPECT_NEAR(db_at(low, 88.74119674649424, rate), gain / 2.0, 0.01);  // mid-point at the corner
        const Section high(7, gain, rate);
        // This lies just under Nyquist, 24000 Hz, where the shelf has flattened out.
        EXPECT_NEAR(db_at(high, 23999.0, rate), gain, 0.01);  // high plateau
        EXPECT_NEAR(db_at(high, 10.0, rate), 0.0, 0.01);      // untouched lows
    }
}

TEST(EqSection, ZeroGainIsTransparent) {
    for (std::size_t band = 0; band < 8; ++band) {
        const Section s(band, 0.0, 48000.0);
        for (double hz : {20.0, 100.0, 1000.0, 10000.0, 20000.0}) {
            EXPECT_NEAR(db_at(s, hz, 48000.0), 0.0, 1e-9);
        }
    }
}

TEST(EqSection, DesignCornerIsCappedBelowNyquist) {
    // At 8 kHz the 4 kHz peak would sit on Nyquist: it moves to 0.45 x rate.
    const Section s(6, 6.0, 8000.0);
    // The cap gives 0.45 * 8000 = 3600 Hz, and the full gain must appear there.
    EXPECT_NEAR(db_at(s, 3600.0, 8000.0), 6.0, 1e-9);
}

TEST(EqSection, ProcessRunsTheDesignedResponse) {
    // A steady sine at a peak's centre comes out with the band's gain.
    const double rate = 48000.0, hz = 1000.0;
    const Section s(4, 6.0, rate);
    double s1 = 0.0, s2 = 0.0, peak = 0.0;
    const int n = 48000;
    for (int i = 0; i < n; ++i) {
        const double y = s.process(std::sin(2.0 * std::numbers::pi * hz * i / rate), s1, s2);
        // The first half is ignored so that the start-up transient has died away before the peak
        // is taken.
        if (i > n / 2) peak = std::max(peak, std::abs(y));
    }
    EXPECT_NEAR(20.0 * std::log10(peak), 6.0, 0.01);
}

TEST(EqSection, CoefficientConstructorAndPassThrough) {
    const Section pass;
    double s1 = 0.0, s2 = 0.0;
    EXPECT_EQ(pass.process(0.25, s1, s2), 0.25);
    EXPECT_EQ(pass.process(-1.0, s1, s2), -1.0);
    // A one-sample delay: y[n] = x[n-1].
    const Section delay(0.0, 0.0, 0.0, 1.0, 0.0);
    // The memory is cleared so that nothing from the section before can leak into the delay's
    // first output.
    s1 = s2 = 0.0;
    EXPECT_EQ(delay.process(0.5, s1, s2), 0.0);
    // The input is silent now, so this 0.5 can come only from the memory kept by the call before.
    EXPECT_EQ(delay.process(0.0, s1, s2), 0.5);
}

TEST(EqSectionDeath, BandOutsideTableAborts) {
    // Valid bands end at 7, so 8 is the first index that must abort.
    EXPECT_DEATH({ [[maybe_unused]] Section s(8, 0.0, 48000.0); }, "equaliser band 8");
}

}  // namespace
