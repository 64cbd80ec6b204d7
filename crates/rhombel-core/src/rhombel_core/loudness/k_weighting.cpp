/*
 * Works out the two filter sections of the K-weighting from the sample rate. The constructor
 * designs both once, and `process` then runs each sample through the shelf and the high-pass in
 * turn. Each section is given its two feedback coefficients first, then its three numerator ones.
 */
#include "rhombel_core/loudness/k_weighting.hpp"

#include <cmath>

namespace rhombel_core::loudness {

namespace {
// pi times the stage corners in Hz (1681.974450955533 and 38.13547087602444).
constexpr double SHELF_PI_F0 = 5284.078578647628;
constexpr double SHELF_Q = 0.7071752369554196;
constexpr double SHELF_VH = 1.5848647011308556;  // 10^(3.999843853973347 / 20)
constexpr double SHELF_VB = 1.2587209302325617;  // Vh^0.4996667741545416
constexpr double HIGH_PASS_PI_F0 = 119.8061151453059;
constexpr double HIGH_PASS_Q = 0.5003270373238773;
}  // namespace

KWeighting::KWeighting(double rate_hz) noexcept : shelf_(shelf(rate_hz)), high_pass_(high_pass(rate_hz)) {}

eq::Section KWeighting::shelf(double rate_hz) noexcept {
    // The tangent makes up for the frequency warping of the bilinear transform; at 48000 Hz k is
    // about 0.1105.
    const double k = std::tan(SHELF_PI_F0 / rate_hz);
    const double k2 = k * k;
    const double a0 = 1.0 + k / SHELF_Q + k2;
    // These coefficients give a gain of 1 at 0 Hz and SHELF_VH at half the sample rate.
    return eq::Section(2.0 * (k2 - 1.0) / a0, (1.0 - k / SHELF_Q + k2) / a0,
                       (SHELF_VH + SHELF_VB * k / SHELF_Q + k2) / a0, 2.0 * (k2 - SHELF_VH) / a0,
                       (SHELF_VH - SHELF_VB * k / SHELF_Q + k2) / a0);
}

eq::Section KWeighting::high_pass(double rate_hz) noexcept {
    const double k = std::tan(HIGH_PASS_PI_F0 / rate_hz);
    const double k2 = k * k;
    const double a0 = 1.0 + k / HIGH_PASS_Q + k2;
    // The numerator sums to 0, so a constant offset is filtered out.
    return eq::Section(2.0 * (k2 - 1.0) / a0, (1.0 - k / HIGH_PASS_Q + k2) / a0, 1.0, -2.0, 1.0);
}

}  // namespace rhombel_core::loudness
