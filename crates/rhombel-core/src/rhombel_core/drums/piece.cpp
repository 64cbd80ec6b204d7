#include "rhombel_core/drums/piece.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "rhombel_core/db.hpp"
#include "rhombel_core/drums/bessel.hpp"
#include "rhombel_core/drums/random.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::drums {
namespace {

// The averaged response of a contact pulse lasting `e` seconds at f Hz.
double contact_power(double f, double e) noexcept {
    const double y = 2.0 * f * e;
    if (std::fabs(y - 1.0) < 1e-6) return 0.6168502750680849;  // (pi/4)^2, the limit at y = 1
    const double r = std::cos(std::numbers::pi * f * e) / (1.0 - y * y);
    return r * r;
}

// A brush's patch of radius x (in wavenumber units) averages a mode by 2 J1(x) / x.
double patch_factor(double x) noexcept {
    if (x < 1e-6) return 1.0;
    return 2.0 * bessel_j(1, x) / x;
}

// The contact spectrum is averaged over a whole tone around each band's centre.
// (Initialised before main, so the render thread never meets a first-use guard.)
const std::array<double, 5> SEMITONES = {std::pow(2.0, -2.0 / 12.0), std::pow(2.0, -1.0 / 12.0), 1.0,
                                         std::pow(2.0, 1.0 / 12.0), std::pow(2.0, 2.0 / 12.0)};

struct ZoneFigures {
    double band;     // factor on every band
    double contact;  // factor on the contact time
};

ZoneFigures zone_figures(Zone zone) noexcept {
    switch (zone) {
        case 1: return {1.0, 1.5};
        case 2: return {1.0, 2.0};
        case 3: return {0.084, 0.5};
        default: return {1.0, 1.0};
    }
}

}  // namespace

namespace {

// One mode's share at strike radius r (already clamped to 0..0.95).
double share_of(const Mode& mode, double r) noexcept {
    if (!mode.mn) return mode.drawn;
    return 0.3 * bessel_j(mode.mn->first, mode.j * r) / std::sqrt(mode.norm);
}

double strike_radius(double p) noexcept { return std::clamp(p, 0.0, 0.95); }

}  // namespace

std::vector<double> Piece::shares(std::span<const Mode> modes, double p) {
    std::vector<double> out;
    out.reserve(modes.size());
    const double r = strike_radius(p);
    for (const Mode& mode : modes) out.push_back(share_of(mode, r));
    return out;
}

Hit Piece::hit_at(std::uint8_t velocity, Zone zone, double rate, std::uint64_t& state) const {
    if (zone >= ZONE_COUNT) abort_with("Piece::hit_at: a zone outside 0..5");
    state += GAMMA;
    const std::uint64_t c = SplitMix64(state - GAMMA).next_u64() ^ GAMMA;

    const double v = static_cast<double>(std::clamp<int>(velocity, 1, 127));
    const double n1 = normal_after(c, 1);
    const double g = db_to_gain(-range_db * (1.0 - v / 127.0)) * db_to_gain(n1 * vary_db);
    const ZoneFigures zf = zone_figures(zone);
    const double e = contact * std::pow(std::max(g, 0.0001), -beta) * zf.contact;
    double p = std::max(0.0, strike + normal_after(c, 3) * vary_place);
    if (p > 0.9) p = 0.9;
    double q = std::max(0.5, 1.0 + normal_after(c, 5) * vary_contact);
    if (q > 1.5) q = 1.5;

    double lowest = std::numeric_limits<double>::infinity();
    for (const Mode& mode : modes)
        if (!std::isnan(mode.hz)) lowest = std::min(lowest, mode.hz);
    const double l5 = std::max(lowest, 1.0);

    Hit hit;
    hit.mode_amps.reserve(modes.size());
    // Each mode's excitation by zone, written straight into the hit's list.
    const double r = strike_radius(p);
    for (const Mode& mode : modes) {
        double amp = 0.0;
        switch (zone) {
            case 0: amp = share_of(mode, r); break;
            case 1: amp = mode.bell; break;
            case 2: amp = mode.edge; break;
            case 3: amp = mode.rim; break;
            case 4: amp = 3.0 * mode.rim + 0.8 * share_of(mode, r); break;
            default: {
                const double x = mode.mn ? mode.j * brush_patch : mode.hz * 2.405 / l5 * brush_patch;
                amp = share_of(mode, r) * patch_factor(x);
                break;
            }
        }
        hit.mode_amps.push_back(amp);
    }

    std::uint64_t s = c + 6 * GAMMA;
    for (double& amp : hit.mode_amps) {
        amp *= std::max(0.0, 1.0 + normal_after(s, 1) * vary_modes);
        s += 2 * GAMMA;
    }

    const double eq = e * q;
    hit.band_amps.reserve(dense.size());
    for (const Dense& band : dense) {
        double z = zf.band;
        if (zone == 5) z = std::fabs(patch_factor(band.hz * 2.405 / l5 * brush_patch));
        double sum = 0.0;
        for (double step : SEMITONES) sum += contact_power(band.hz * step, eq);
        const double amp = band.level * z * std::sqrt(sum / 5.0) * std::max(0.0, 1.0 + normal_after(s, 1) * vary_modes);
        s += 2 * GAMMA;
        hit.band_amps.push_back(amp);
    }

    hit.width = std::max(eq * rate, 1.0);
    hit.len = static_cast<std::uint64_t>(std::ceil(hit.width));
    hit.amp = level * g;
    switch (zone) {
        case 3: hit.click = 0.18; break;
        case 4: hit.click = 0.2; break;
        case 5: hit.click = 0.0; break;
        default: hit.click = click; break;
    }
    hit.vel_gain = g;
    hit.scrape = 0.0;
    return hit;
}

bool operator==(const Piece& a, const Piece& b) {
    return a.kind == b.kind && a.modes == b.modes && a.dense == b.dense && a.contact == b.contact && a.beta == b.beta &&
           a.strike == b.strike && std::equal(a.heard.begin(), a.heard.end(), b.heard.begin(), b.heard.end()) &&
           a.glide == b.glide && a.range_db == b.range_db && a.level == b.level && a.pan == b.pan &&
           a.wires == b.wires && a.wire_threshold == b.wire_threshold && a.rattle == b.rattle &&
           a.rattle_t60 == b.rattle_t60 && a.click == b.click && a.click_t60 == b.click_t60 &&
           a.click_hz == b.click_hz && a.click_steep == b.click_steep && a.brush_patch == b.brush_patch &&
           a.vary_db == b.vary_db && a.vary_place == b.vary_place && a.vary_contact == b.vary_contact &&
           a.vary_modes == b.vary_modes;
}

namespace {

void field(std::string& out, const char* name, double v, bool first = false) {
    if (!first) out += ", ";
    out += name;
    out += ": ";
    out += numtext::debug(v);
}

void field(std::string& out, const char* name, bool v) {
    out += ", ";
    out += name;
    out += v ? ": true" : ": false";
}

void append(std::string& out, const Mode& m) {
    out += "Mode { ";
    field(out, "hz", m.hz, true);
    field(out, "decay", m.decay);
    out += ", mn: ";
    if (m.mn)
        out += "Some((" + std::to_string(m.mn->first) + ", " + std::to_string(m.mn->second) + "))";
    else
        out += "None";
    field(out, "j", m.j);
    field(out, "norm", m.norm);
    field(out, "drawn", m.drawn);
    field(out, "bell", m.bell);
    field(out, "edge", m.edge);
    field(out, "rim", m.rim);
    field(out, "out", m.out);
    field(out, "tail", m.tail);
    out += " }";
}

void append(std::string& out, const Dense& d) {
    out += "Dense { ";
    field(out, "hz", d.hz, true);
    field(out, "level", d.level);
    field(out, "decay", d.decay);
    out += " }";
}

template <class T>
void append_list(std::string& out, std::span<const T> items) {
    out += "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        if constexpr (std::is_same_v<T, double>)
            out += numtext::debug(items[i]);
        else
            append(out, items[i]);
    }
    out += "]";
}

}  // namespace

std::string to_string(const Mode& mode) {
    std::string out;
    append(out, mode);
    return out;
}

std::string to_string(const Dense& band) {
    std::string out;
    append(out, band);
    return out;
}

std::string to_string(const Piece& p) {
    std::string out;
    out.reserve(256 + 260 * p.modes.size() + 80 * p.dense.size());
    out += "Piece { kind: ";
    out += name(p.kind);
    out += ", modes: ";
    append_list<Mode>(out, p.modes);
    out += ", dense: ";
    append_list<Dense>(out, p.dense);
    field(out, "contact", p.contact);
    field(out, "beta", p.beta);
    field(out, "strike", p.strike);
    out += ", heard: ";
    append_list<double>(out, p.heard);
    field(out, "glide", p.glide);
    field(out, "range_db", p.range_db);
    field(out, "level", p.level);
    field(out, "pan", p.pan);
    field(out, "wires", p.wires);
    field(out, "wire_threshold", p.wire_threshold);
    field(out, "rattle", p.rattle);
    field(out, "rattle_t60", p.rattle_t60);
    field(out, "click", p.click);
    field(out, "click_t60", p.click_t60);
    field(out, "click_hz", p.click_hz);
    field(out, "click_steep", p.click_steep);
    field(out, "brush_patch", p.brush_patch);
    field(out, "vary_db", p.vary_db);
    field(out, "vary_place", p.vary_place);
    field(out, "vary_contact", p.vary_contact);
    field(out, "vary_modes", p.vary_modes);
    out += " }";
    return out;
}

}  // namespace rhombel_core::drums
