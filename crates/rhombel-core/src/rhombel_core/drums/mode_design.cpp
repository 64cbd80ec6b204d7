#include "rhombel_core/drums/mode_design.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "rhombel_core/db.hpp"
#include "rhombel_core/decay.hpp"
#include "rhombel_core/drums/bessel.hpp"
#include "rhombel_core/drums/random.hpp"

namespace rhombel_core::drums {
namespace {

constexpr double SPEED_OF_SOUND = 343.0;  // m/s
// Mean squared excitation of a mode in a band of dense noise relative to a single mode.
constexpr double BAND_POWER = 0.7233333333333334;
// Normalises the log-normal spread of plate excitations.
constexpr double PLATE_NORM = 0.8504900548115383;
// 2^(1/6) - 2^(-1/6): the relative width of a third-octave band.
constexpr double THIRD_WIDTH = 0.2315633301690333;

// 2^(1/6) and 2^(1/3): half and whole third-octave steps.
double sixth() noexcept {
    static const double v = std::pow(2.0, 1.0 / 6.0);
    return v;
}
double third() noexcept {
    static const double v = std::pow(2.0, 1.0 / 3.0);
    return v;
}

double decay_rate(double t60, double ring) noexcept { return DECAY_PIECES / (t60 * ring); }

// Gaussian roll-off above `rolloff` Hz in octaves.
double rolloff_gain(double f, double rolloff) noexcept {
    const double o = std::max(std::log2(f / rolloff), 0.0) / 1.4;
    return std::exp(-0.5 * o * o);
}

}  // namespace

double t60_at(double f, const T60& triple) noexcept {
    const double l = std::log2(std::max(f, 30.0) / 125.0) / 3.0;
    double a, b, o;
    if (l < 1.0) {
        a = triple[0];
        b = triple[1];
        o = l;
    } else {
        a = triple[1];
        b = triple[2];
        o = l - 1.0;
    }
    o = std::clamp(o, -1.0, 2.0);
    const double la = std::log(a);
    return std::max(std::exp(la + (std::log(b) - la) * o), 0.01);
}

std::pair<std::vector<Mode>, std::vector<Dense>> membrane(double f0, double radius, double sag, double limit,
                                                          double top, const T60& triple, double ring) {
    const ZerosTable& zeros = zeros_table();
    const double j01 = zeros[0][0];
    std::vector<Mode> modes;
    for (std::size_t m = 0; m < ZERO_ORDERS; ++m) {
        for (std::size_t n = 1; n <= ZERO_COUNT; ++n) {
            const double j = zeros[m][n - 1];
            const double ratio = j / j01;
            // The fundamental stays whatever the limit.
            if (ratio > limit && !(m == 0 && n == 1)) break;
            Mode mode;
            const double w = std::exp(-(ratio - 1.0));
            mode.hz = f0 * ratio * (1.0 - sag * w);
            const double next = bessel_j(m + 1, j);
            mode.norm = (m == 0 ? 0.5 : 0.25) * next * next;
            double a = 0.3 * bessel_j(m, j / 2.0) * std::cos(2.1 * static_cast<double>(m)) / std::sqrt(mode.norm);
            const std::size_t q = m > 0 ? m : (n > 1 ? 1 : 0);
            if (q > 0) {
                const double kr = 2.0 * std::numbers::pi * mode.hz / SPEED_OF_SOUND * radius;
                const double p = std::pow(kr, static_cast<double>(2 * q));
                a *= std::isinf(p) ? 1.0 : std::sqrt(p / (p + 1.0));
            }
            mode.mn = std::pair<std::uint64_t, std::uint64_t>{m, n};
            mode.decay = decay_rate(t60_at(mode.hz, triple), ring);
            mode.j = j;
            mode.out = a;
            modes.push_back(mode);
        }
    }

    // Dense bands above the modes, at the level of a typical mode's excitation.
    std::vector<double> shapes;
    shapes.reserve(modes.size());
    for (const Mode& mode : modes)
        shapes.push_back(std::fabs(bessel_j(mode.mn->first, mode.j / 2.0) / std::sqrt(mode.norm)));
    std::sort(shapes.begin(), shapes.end());
    const double typical = 0.3 * shapes[shapes.size() / 2];
    const double w = BAND_POWER * typical * typical;
    std::vector<Dense> bands;
    for (double c = limit * f0 * sixth(); top > c; c *= third()) {
        const double lower = c / sixth();
        const double upper = std::min(c * sixth(), top);
        const double count = 0.5 * 1.45 * (upper * upper - lower * lower) / (f0 * f0);
        const double kr = 2.0 * std::numbers::pi * c / SPEED_OF_SOUND * radius;
        const double kr4 = kr * kr * kr * kr;
        bands.push_back(Dense{.hz = c,
                              .level = std::sqrt(kr4 / (kr4 + 1.0)) * w * std::sqrt(count),
                              .decay = decay_rate(t60_at(c, triple), ring)});
    }
    return {std::move(modes), std::move(bands)};
}

std::pair<std::vector<Mode>, std::vector<Dense>> plate_spread(double density, double lowest, double highest, double top,
                                                              double rolloff, const T60& triple, double ring,
                                                              double spread, std::uint64_t& state) {
    const double wanted = density * (highest - lowest);
    const auto count = wanted > 0.0 ? static_cast<std::size_t>(wanted) : std::size_t{0};
    std::vector<Mode> modes;
    modes.reserve(count);
    std::uint64_t s = state;
    for (std::size_t i = 0; i < count; ++i) {
        const double u1 = uniform_after(s, 1);
        const double u2 = uniform_after(s, 2);
        const double u3 = uniform_after(s, 3);
        const double u4 = uniform_after(s, 4);
        const double u5 = uniform_after(s, 5);
        const double u6 = uniform_after(s, 6);
        s += 6 * GAMMA;
        Mode mode;
        mode.hz = lowest + u1 * (highest - lowest);
        const double n1 = normal_from(u2, u3);
        const double n2 = normal_from(u5, u6);
        const double drawn = rolloff_gain(mode.hz, rolloff) * std::exp(spread * n1 - spread * spread) * PLATE_NORM;
        mode.drawn = u4 < 0.5 ? -drawn : drawn;
        mode.decay = decay_rate(t60_at(mode.hz, triple), ring) * std::exp(0.4 * n2);
        mode.out = 1.0;
        modes.push_back(mode);
    }
    state = s;

    std::vector<Dense> bands;
    for (double c = highest * sixth(); top > c; c *= third()) {
        const double width = std::min(c * sixth(), top) - c / sixth();
        bands.push_back(Dense{.hz = c,
                              .level = std::sqrt(width * density * 0.5 * BAND_POWER) * rolloff_gain(c, rolloff),
                              .decay = decay_rate(t60_at(c, triple), ring)});
    }
    return {std::move(modes), std::move(bands)};
}

std::vector<Dense> wash(double density, double from, double rolloff, const T60& triple, double ring, double level) {
    std::vector<Dense> bands;
    for (double c = from * sixth(); c * sixth() <= 12000.0; c *= third()) {
        bands.push_back(
            Dense{.hz = c,
                  .level = std::sqrt(c * THIRD_WIDTH * density * 0.5 * BAND_POWER) * level * rolloff_gain(c, rolloff),
                  .decay = decay_rate(t60_at(c, triple), ring)});
    }
    return bands;
}

void partners(std::vector<Mode>& modes, std::vector<Dense>& bands, const PartnerTable& t, double ring,
              std::uint64_t& state) {
    double lowest = std::numeric_limits<double>::infinity();
    for (const Mode& mode : modes)
        if (mode.mn && !std::isnan(mode.hz)) lowest = std::min(lowest, mode.hz);
    const double low = t.low_limit * lowest;

    for (Mode& mode : modes) {
        if (!mode.mn) continue;
        mode.decay /= mode.hz < low ? t.t60_scale * t.low_t60_scale : t.t60_scale;
    }
    for (Dense& band : bands) band.decay /= t.band_t60_scale;
    if (t.burst_level > 0.0) {
        const std::size_t n = bands.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Dense b = bands[i];
            bands.push_back(Dense{.hz = b.hz, .level = b.level * t.burst_level, .decay = DECAY_PIECES / t.burst_t60});
        }
    }

    std::uint64_t s = state;
    const bool with_partners = t.partner_db != -std::numeric_limits<double>::infinity();
    std::vector<Mode> extra;
    for (const Mode& mode : modes) {
        if (!mode.mn) continue;
        if (t.shell_out > 0.0) {
            Mode copy = mode;
            copy.decay = DECAY_PIECES / t.shell_t60;
            copy.out = mode.out * t.shell_out;
            extra.push_back(copy);
        }
        if (with_partners) {
            const double u1 = uniform_after(s, 1);
            const double u2 = uniform_after(s, 2);
            const double u3 = uniform_after(s, 3);
            s += 3 * GAMMA;
            const double n = normal_from(u1, u2);
            const double db = t.partner_db + (mode.hz < low ? t.partner_low_db : 0.0);
            Mode partner = mode;
            partner.hz = mode.hz * (1.0 + t.detune * (2.0 * u3 - 1.0));
            partner.decay = DECAY_PIECES / (t60_at(mode.hz, t.partner_t60) * ring * std::exp(0.15 * n));
            partner.out = mode.out * db_to_gain(db);
            partner.tail = true;
            extra.push_back(partner);
        }
    }

    std::vector<Mode> companions;
    if (!modes.empty() && t.split_hi > 0.0) {
        const double log_lo = std::log(t.split_lo);
        const double log_hi = std::log(t.split_hi);
        for (Mode& mode : modes) {
            if (!mode.mn || mode.mn->first == 0) continue;
            const double u1 = uniform_after(s, 1);
            const double u2 = uniform_after(s, 2);
            s += 2 * GAMMA;
            const double delta = 0.5 * std::exp(log_lo + u1 * (log_hi - log_lo));
            const double theta = u2 * std::numbers::pi / 2.0;
            Mode companion = mode;
            companion.hz = mode.hz * (1.0 + delta);
            companion.out = mode.out * std::sin(theta);
            companions.push_back(companion);
            mode.hz = mode.hz * (1.0 - delta);
            mode.out = mode.out * std::cos(theta);
        }
    }
    state = s;
    modes.insert(modes.end(), companions.begin(), companions.end());
    modes.insert(modes.end(), extra.begin(), extra.end());
}

}  // namespace rhombel_core::drums
