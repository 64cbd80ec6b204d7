#pragma once
// The cosine and sine of a mode's turn per sample, for the glide's many recomputations:
// the angle less its nearest multiple of pi/2 (pi/2 in two parts, so the rest is exact
// to far below its own rounding), then fdlibm's kernel polynomials on [-pi/4, pi/4].
// Within one ulp of std::cos and std::sin, in plain arithmetic (no library call, the same
// result on every processor), about twice as quick as the library's sincos.
//
// The kernel polynomials' coefficients and their evaluation come from fdlibm, whose notice
// they carry: Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved. Developed
// at SunPro, a Sun Microsystems, Inc. business. Permission to use, copy, modify, and
// distribute this software is freely granted, provided that this notice is preserved.
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace rhombel_core::stream::drums {

// cos_sin's constants; the turns' vector kernel, which repeats its arithmetic lane by
// lane, reads them too.
namespace fdlibm {
inline constexpr double INV_PIO2 = 6.36619772367581382433e-01;
inline constexpr double PIO2_HIGH = 1.57079632673412561417e+00;  // the first 33 bits of pi/2
inline constexpr double PIO2_LOW = 6.07710050650619224932e-11;   // pi/2 - PIO2_HIGH
inline constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                        C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                        C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
inline constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                        S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                        S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
}  // namespace fdlibm

// (cos angle, sin angle) for angle in [-3.2, 3.2]; outside that range, or NaN, the result
// is not meaningful. Any thread; real-time safe. The quadrant and the sign take no branch:
// the turns of a voice's modes fall in every quadrant, in no order a predictor could follow.
[[nodiscard]] inline std::pair<double, double> cos_sin(double angle) noexcept {
    const double theta = std::fabs(angle);
    using namespace fdlibm;
    const int quadrant = static_cast<int>(theta * INV_PIO2 + 0.5);
    const double n = static_cast<double>(quadrant);
    // n PIO2_HIGH is exact for n below 4, and so is its difference to theta.
    const double x = (theta - n * PIO2_HIGH) - n * PIO2_LOW;
    const double z = x * x, w = z * z;
    const double rs = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double s = x + z * x * (S1 + z * rs);
    const double rc = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double half = 0.5 * z;
    const double v = 1.0 - half;
    const double c = v + (((1.0 - v) - half) + z * rc);
    // By quadrant 0 .. 3: (c, s), (-s, c), (-c, -s), (s, -c); the sine's sign flips for
    // a negative angle.
    constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;
    const auto q = static_cast<std::uint64_t>(quadrant);
    const std::uint64_t swap = 0 - (q & 1);
    const std::uint64_t c_bits = std::bit_cast<std::uint64_t>(c), s_bits = std::bit_cast<std::uint64_t>(s);
    const std::uint64_t first = (c_bits & ~swap) | (s_bits & swap);
    const std::uint64_t second = (s_bits & ~swap) | (c_bits & swap);
    const std::uint64_t first_sign = ((q + 1) & 2) << 62;
    const std::uint64_t second_sign = ((q & 2) << 62) ^ (angle < 0 ? SIGN : 0);
    return {std::bit_cast<double>(first ^ first_sign), std::bit_cast<double>(second ^ second_sign)};
}

}  // namespace rhombel_core::stream::drums
