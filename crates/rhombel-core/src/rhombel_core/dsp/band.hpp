#pragma once
// One second-order filter section in direct form I: the kit voices' noise colouring and
// the drum machine's filters (stream::machine::Biquad).
namespace rhombel_core::dsp {

// A biquad section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (leading denominator
// coefficient 1). A plain value; owned by one voice and run only by the thread that
// renders it.
struct Band {
    double b0 = 0, b1 = 0, b2 = 0;  // numerator: current input, previous, two back
    double a1 = 0, a2 = 0;          // denominator: previous output, two back
    double x1 = 0, x2 = 0;          // previous input, input two samples back
    double y1 = 0, y2 = 0;          // previous output, output two samples back

    // All zero: passes nothing.
    Band() = default;

    // A resonance at hz (Hz) of quality q for the rate fs, scaled to unit heard power:
    // uniform noise on [-1, 1) comes out with a power of 1 within the heard grid.
    // Allocates only the first time a rate is used (the shared grid); not for the
    // render path.
    Band(double hz, double q, double fs);

    // The unscaled resonance: b0 = 1, zeros at DC and at -x, where x makes the response
    // at the Nyquist frequency relative to the response at hz match the analog
    // band-pass (s/q)/(s^2 + s/q + 1). State cleared. Pure.
    [[nodiscard]] static Band shaped(double hz, double q, double fs);

    // One sample through the section. Real-time safe.
    double step(double x) noexcept {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Zeroes the four state fields; the coefficients stay.
    void clear() noexcept { x1 = x2 = y1 = y2 = 0; }
};

}  // namespace rhombel_core::dsp
