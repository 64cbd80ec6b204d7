#pragma once
// One biquad section: the building block of the output equaliser and of the loudness
// K-weighting.
#include <cstddef>

namespace rhombel_core::eq {

// A second-order section with its coefficients already divided by a0. Transfer function
// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). A plain value: it holds no signal
// memory; whoever runs it keeps the two state values (s1, s2) of each channel, starting at 0.
struct Section {
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;

    // The pass-through section.
    constexpr Section() noexcept = default;

    // A section from coefficients that are already divided by a0.
    constexpr Section(double a1_, double a2_, double b0_, double b1_, double b2_) noexcept
        : a1(a1_), a2(a2_), b0(b0_), b1(b1_), b2(b2_) {}

    // The equaliser band `band` (0..7) at `gain_db` for a sample rate of `rate_hz`:
    // band 0 is the low shelf, band 7 the high shelf, bands 1..6 peaks at their centre
    // (see BANDS). Design frequencies are capped at 0.45 x rate. A band outside 0..7 is a
    // programmer error and aborts. Any thread; no allocation.
    Section(std::size_t band, double gain_db, double rate_hz) noexcept;

    // One sample through the section (transposed direct form II), updating the caller's
    // state (s1, s2). Real-time safe.
    [[nodiscard]] double process(double x, double& s1, double& s2) const noexcept {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // |H(e^jw)|^2 at the angular frequency w (radians per sample).
    [[nodiscard]] double power(double w) const noexcept;
};

// The kinds of equaliser band.
enum class BandKind { LowShelf, Peak, HighShelf };

// One row of the equaliser's band table; the row's position is the band index.
struct BandRow {
    const char* parameter;  // the parameter that sets the band's gain
    double centre_hz;       // the band's nominal frequency
    BandKind kind;
    double design_hz;   // shelf corner or peak centre used by the design
    double measure_hz;  // where the fit holds the band's setting
};

inline constexpr std::size_t BAND_COUNT = 8;

// The eight equaliser bands, lowest first.
inline constexpr BandRow BANDS[BAND_COUNT] = {
    {"eq_63", 63.0, BandKind::LowShelf, 88.74119674649424, 40.0},
    {"eq_125", 125.0, BandKind::Peak, 125.0, 125.0},
    {"eq_250", 250.0, BandKind::Peak, 250.0, 250.0},
    {"eq_500", 500.0, BandKind::Peak, 500.0, 500.0},
    {"eq_1k", 1000.0, BandKind::Peak, 1000.0, 1000.0},
    {"eq_2k", 2000.0, BandKind::Peak, 2000.0, 2000.0},
    {"eq_4k", 4000.0, BandKind::Peak, 4000.0, 4000.0},
    {"eq_8k", 8000.0, BandKind::HighShelf, 5656.85424949238, 12000.0},
};

}  // namespace rhombel_core::eq
