#include "rhombel_core/drums/design_piece.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "rhombel_core/db.hpp"
#include "rhombel_core/decay.hpp"
#include "rhombel_core/drums/design_tables.hpp"
#include "rhombel_core/drums/mode_design.hpp"
#include "rhombel_core/drums/random.hpp"

namespace rhombel_core::drums {
namespace {

bool is_drum(Kind k) noexcept {
    return k == Kind::Kick || k == Kind::Snare || k == Kind::Tom1 || k == Kind::Tom2 || k == Kind::Tom3;
}
bool is_tom(Kind k) noexcept { return k == Kind::Tom1 || k == Kind::Tom2 || k == Kind::Tom3; }
bool is_hat(Kind k) noexcept { return k == Kind::HiHatClosed || k == Kind::HiHatOpen || k == Kind::HiHatPedal; }

double tuning_offset(const PieceSettings& s, Kind k) noexcept {
    if (k == Kind::Kick) return s.kick_tuning;
    if (k == Kind::Snare) return s.snare_tuning;
    if (is_tom(k)) return s.toms_tuning;
    return 0.0;
}

double ring_factor(const PieceSettings& s, Kind k) noexcept {
    if (k == Kind::Kick) return s.kick_ring;
    if (k == Kind::Snare) return s.snare_ring;
    if (is_tom(k)) return s.toms_ring;
    if (is_hat(k)) return s.hihat_ring;
    return s.cymbals_ring;
}

double group_level(const PieceSettings& s, Kind k) noexcept {
    if (k == Kind::Kick) return s.kick_level;
    if (k == Kind::Snare) return s.snare_level;
    if (is_tom(k)) return s.toms_level;
    if (is_hat(k)) return s.hihat_level;
    return s.cymbals_level;
}

double muffle(const PieceSettings& s, Kind k) noexcept {
    if (k == Kind::Kick) return s.kick_muffle;
    if (k == Kind::Snare) return s.snare_muffle;
    if (is_tom(k)) return s.toms_muffle;
    return 0.0;
}

// The ride's measured T60 curve: log-log interpolation between four points.
double ride_measured_t60(double f) noexcept {
    f = std::clamp(f, 125.0, 8000.0);
    double fa, ta, fb, tb;
    if (f <= 1000.0) {
        fa = 125.0, ta = 5.0, fb = 1000.0, tb = 6.5;
    } else if (f <= 4000.0) {
        fa = 1000.0, ta = 6.5, fb = 4000.0, tb = 2.0;
    } else {
        fa = 4000.0, ta = 2.0, fb = 8000.0, tb = 0.5;
    }
    const double o = std::log(f / fa) / std::log(fb / fa);
    const double la = std::log(ta);
    return std::exp(la + (std::log(tb) - la) * o);
}

// The heard envelope in dB at f, third octaves above the lowest mode `low`.
double heard_db(std::span<const double> h, double f, double low) noexcept {
    if (h.empty()) return 0.0;
    if (h.size() == 1) return h[0];
    const double n = static_cast<double>(h.size());
    double x = std::min(3.0 * std::log2(std::max(f / low, 1.0)), n - 1.0);
    if (!(x >= 0.0)) x = 0.0;  // a frequency that is not a number reads the first entry
    const std::size_t i = std::min(static_cast<std::size_t>(x), h.size() - 2);
    return h[i] + (h[i + 1] - h[i]) * (x - static_cast<double>(i));
}

void design_drum(Piece& piece, const PieceSettings& s, double ratio, double ring, double top, std::uint64_t& state) {
    const DrumRow* row = nullptr;
    for (const DrumRow& r : DRUMS)
        if (r.kind == piece.kind) row = &r;
    double size = 1.0;
    if (piece.kind == Kind::Kick) size = s.kick_size / 22.0;
    if (is_tom(piece.kind)) size = s.toms_size / 14.0;
    const double f0 = ratio * row->base_hz / row->divisor / size;
    const double radius = row->radius * size;
    const double sag = std::min(row->sag * size, row->sag_cap);
    auto [modes, bands] = membrane(f0, radius, sag, row->limit, top, row->t60, ring);
    partners(modes, bands, *row->partners, ring, state);

    if (piece.kind == Kind::Snare) {
        const std::vector<double> rim = Piece::shares(modes, 0.92);
        for (std::size_t i = 0; i < modes.size(); ++i) modes[i].rim = 0.103 * rim[i];
        constexpr std::pair<double, double> shell[] = {
            {344.0, 0.0225}, {949.0, 0.045}, {1861.0, 0.0405}, {3076.0, 0.027}, {4595.0, 0.018}};
        for (const auto& [hz, rim_share] : shell) {
            Mode mode;
            mode.hz = hz;
            mode.decay = 69.07;
            mode.rim = rim_share;
            mode.out = 1.0;
            modes.push_back(mode);
        }
    }
    piece.modes = std::move(modes);
    piece.dense = std::move(bands);
}

void design_plate(Piece& piece, double ring_r, double top, std::uint64_t& state) {
    const PlateRow* row = nullptr;
    for (const PlateRow& r : PLATES)
        if (r.kind == piece.kind) row = &r;
    const double ring = row->sqrt_ring ? std::sqrt(ring_r) : ring_r;
    const double highest = row->highest > 0.0 ? row->highest : top;
    auto [modes, bands] =
        plate_spread(row->density, row->lowest, highest, top, row->rolloff, row->t60, ring, row->spread, state);
    const std::uint64_t after_plate = state;

    if (piece.kind == Kind::HiHatOpen) {
        // Two cymbals beating against each other: every mode splits into a slowly beating pair.
        const std::size_t n = modes.size();
        modes.reserve(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            const double u = uniform_after(after_plate, 2 * k + 1);
            const double v = uniform_after(after_plate, 2 * k + 2);
            const double d = 0.5 * std::pow(8.0, u);
            const double theta = v * std::numbers::pi / 2.0;
            Mode copy = modes[k];
            copy.hz = modes[k].hz + d;
            copy.drawn = modes[k].drawn * std::sin(theta);
            modes[k].hz = modes[k].hz - d;
            modes[k].drawn = modes[k].drawn * std::cos(theta);
            modes.push_back(copy);
        }
        state = after_plate + 2 * n * GAMMA;
    }

    if (piece.kind == Kind::Ride) {
        // The plate's decays follow the ride's measured curve rather than the triple's.
        for (Mode& mode : modes) mode.decay *= t60_at(mode.hz, row->t60) / ride_measured_t60(mode.hz);
        for (Dense& band : bands) band.decay *= t60_at(band.hz, row->t60) / ride_measured_t60(band.hz);
    }

    if (row->wash_from > 0.0) {
        std::vector<Dense> all = wash(row->density, row->wash_from, row->rolloff, row->t60, ring, row->wash_level);
        all.insert(all.end(), bands.begin(), bands.end());
        bands = std::move(all);
    }

    if (piece.kind == Kind::Ride) {
        for (Mode& mode : modes) {
            mode.bell = 0.1 * mode.drawn;
            mode.edge = std::min(std::sqrt(1000.0 / mode.hz), 2.5) * mode.drawn;
        }
        constexpr std::uint64_t bell_modes = 40;
        modes.reserve(modes.size() + bell_modes);
        for (std::uint64_t k = 0; k < bell_modes; ++k) {
            const double u = uniform_after(after_plate, 3 * k + 1);
            const double v = uniform_after(after_plate, 3 * k + 2);
            const double w = uniform_after(after_plate, 3 * k + 3);
            Mode mode;
            mode.hz = 600.0 * std::pow(7000.0 / 600.0, u);
            const double o = std::log2(mode.hz / 2500.0);
            double a = std::exp(-0.5 * o * o) * (0.3 + v);
            if (w < 0.5) a = -a;
            mode.drawn = 0.05 * a;
            mode.bell = 3.6 * a;
            mode.edge = 0.02 * a;
            mode.out = 1.0;
            mode.decay = DECAY_PIECES / (t60_at(mode.hz, row->t60) * ring);
            modes.push_back(mode);
        }
        state = after_plate + 3 * bell_modes * GAMMA;
    }
    piece.modes = std::move(modes);
    piece.dense = std::move(bands);
}

}  // namespace

Piece design_piece(const PieceSettings& s, double rate, std::uint64_t seed, Kind kind) {
    const auto number = static_cast<std::uint64_t>(kind);
    std::uint64_t state = seed ^ GAMMA ^ (number * 0x517CC1B727220Aull);

    const double semitones = std::clamp(tuning_offset(s, kind) + s.tuning, -12.0, 12.0);
    const double ratio = std::pow(2.0, semitones / 12.0);
    const double ring = ring_factor(s, kind) * s.ring;
    const double hardness = std::pow(2.0, 1.0 - 2.0 * s.hardness);
    const double top = std::min(0.45 * rate, 18000.0);

    Piece piece;
    piece.kind = kind;
    if (is_drum(kind))
        design_drum(piece, s, ratio, ring, top, state);
    else
        design_plate(piece, ring, top, state);

    const ScalarRow& sc = SCALARS[number];
    const NoiseRow& no = NOISES[number];
    piece.contact = sc.contact * hardness;
    if (kind == Kind::Kick) piece.contact *= 1.0 - 0.6 * s.kick_beater;
    piece.beta = sc.beta;
    piece.strike = sc.strike;
    piece.heard = heard_table(kind);
    piece.glide = sc.glide * s.glide;
    piece.range_db = s.range_db;
    piece.level = db_to_gain(group_level(s, kind) + sc.level_db);
    piece.pan = sc.pan;
    piece.wires = kind == Kind::Snare ? no.wires * s.wires : no.wires;
    piece.wire_threshold = no.wire_threshold;
    piece.rattle = no.rattle;
    piece.rattle_t60 = no.rattle_t60;
    piece.click = kind == Kind::Kick ? no.click * db_to_gain(22.0 * s.kick_beater) : no.click;
    piece.click_t60 = no.click_t60;
    piece.click_hz = no.click_hz;
    piece.click_steep = no.click_steep;
    piece.brush_patch = no.brush_patch;
    piece.vary_db = sc.vary_db * s.variation;
    piece.vary_place = sc.vary_place * s.variation;
    piece.vary_contact = sc.vary_contact * s.variation;
    piece.vary_modes = sc.vary_modes * s.variation;

    // Finishing: muffle, then the heard envelope, both relative to the lowest mode.
    double low = std::numeric_limits<double>::infinity();
    for (const Mode& mode : piece.modes)
        if (!std::isnan(mode.hz)) low = std::min(low, mode.hz);
    const double m = muffle(s, kind);
    if (m > 0.0) {
        for (Mode& mode : piece.modes)
            if (mode.mn) mode.decay += 11.5 * m * std::max(0.0, 1.0 - low / mode.hz);
        for (Dense& band : piece.dense) band.decay += 11.5 * m * std::max(0.0, 1.0 - low / band.hz);
    }
    for (Mode& mode : piece.modes) mode.out *= db_to_gain(heard_db(piece.heard, mode.hz, low));
    for (Dense& band : piece.dense) band.level *= db_to_gain(heard_db(piece.heard, band.hz, low));
    return piece;
}

}  // namespace rhombel_core::drums
