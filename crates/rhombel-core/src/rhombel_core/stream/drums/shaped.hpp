#pragma once
// Noise shaped to a spectrum given in third-octave rows, and the voice's two fixed
// spectra: the buzz of snare wires and the sweep of a brush.
#include <array>
#include <span>
#include <vector>

#include "rhombel_core/stream/drums/third.hpp"

namespace rhombel_core::stream::drums {

// One row of a noise spectrum: a third-octave band's centre (Hz) and its level (dB).
struct SpectrumRow {
    double hz;
    double db;
};

// The buzz of snare wires.
inline constexpr std::array<SpectrumRow, 11> WIRE_SPECTRUM{{
    {1600, -14},
    {2000, -10},
    {2500, -6},
    {3200, -3},
    {4000, 0},
    {5000, -3},
    {6300, -7},
    {8000, -11},
    {10000, -17},
    {12500, -24},
    {16000, -34},
}};

// The sweep of a brush on the snare head (3150 Hz where the wires have 3200 Hz).
inline constexpr std::array<SpectrumRow, 16> BRUSH_SPECTRUM{{
    {400, -15.3},
    {500, -13.8},
    {630, -15.3},
    {800, -15.3},
    {1000, -15.7},
    {1250, -17.8},
    {1600, -18.5},
    {2000, -18.1},
    {2500, -17.9},
    {3150, -17.0},
    {4000, -16.6},
    {5000, -15.4},
    {6300, -14.4},
    {8000, -13.9},
    {10000, -12.7},
    {12500, -11.9},
}};

// One band of a shaped noise spectrum: its output is amp * third's output.
struct Shaped {
    Third third;
    double amp = 0;

    // One band per row whose band edge hz * 2^(1/6) lies below 0.45 * fs, in row order
    // (empty when none fits). Each is a third-octave Third::wide(hz, 4.318, fs); the
    // amplitudes keep the rows' relative levels with a total power of level^2.
    // Allocates; for voice construction.
    [[nodiscard]] static std::vector<Shaped> make(std::span<const SpectrumRow> rows, double level, double fs);

    // One sample of this band for the noise value x. Real-time safe.
    double step(double x) noexcept { return amp * third.step(x); }
};

}  // namespace rhombel_core::stream::drums
