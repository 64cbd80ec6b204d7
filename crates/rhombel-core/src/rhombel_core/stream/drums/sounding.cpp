#include "rhombel_core/stream/drums/sounding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "rhombel_core/decay.hpp"
#include "rhombel_core/stream/drums/band_rows.hpp"
#include "rhombel_core/stream/drums/turns.hpp"
#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {
namespace {

using rhombel_core::drums::Hit;
using rhombel_core::drums::Kind;
using rhombel_core::drums::Mode;
using rhombel_core::drums::Piece;

constexpr std::uint64_t MAX_COUNT = std::numeric_limits<std::uint64_t>::max();
// 2^(1/6) as stored: the upper edge of a third-octave band relative to its centre.
constexpr double BAND_EDGE = 1.1224620483093728;
// Pulses reserved per list when the voice is made: more than ever overlap in practice
// (a pulse lasts the contact time of one hit).
constexpr std::size_t PUSH_ROOM = 32;

// A float as a count: truncated toward zero; negative or NaN gives 0, beyond the range
// the largest count.
std::uint64_t to_count(double v) noexcept {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551616.0) return MAX_COUNT;
    return static_cast<std::uint64_t>(v);
}

// Low membrane modes first, then the other modes with mn, then the modes without.
bool is_low(const Mode& mode, double lowest) noexcept {
    return mode.mn.has_value() && !mode.tail && mode.hz < 3 * lowest;
}

double lowest_hz(const Piece& piece) noexcept {
    double lowest = std::numeric_limits<double>::infinity();
    for (const Mode& mode : piece.modes) {
        if (!std::isnan(mode.hz)) lowest = std::min(lowest, mode.hz);
    }
    return lowest;
}

// The piece as the voice plays it: dense bands that do not fit under the rate dropped,
// modes in the voice's order.
Piece prepared(Piece piece, double fs) {
    std::erase_if(piece.dense, [fs](const auto& band) { return !(0.45 * fs > band.hz * BAND_EDGE); });
    const double lowest = lowest_hz(piece);
    std::stable_sort(piece.modes.begin(), piece.modes.end(), [lowest](const Mode& a, const Mode& b) {
        const auto key = [lowest](const Mode& m) { return std::pair{!is_low(m, lowest), !m.mn.has_value()}; };
        return key(a) < key(b);
    });
    return piece;
}

// A band filter's largest output for inputs in [-1, 1), the sum of its response's
// magnitudes, and how many past inputs set its state to within 1e-12 of where all of
// them would (Sounding::NO_REST beyond the voice's history).
std::pair<double, std::uint64_t> band_reach(Third band) {
    constexpr std::size_t LENGTH = 2 * Sounding::BAND_HISTORY;
    band.clear();
    std::vector<double> response;
    response.reserve(LENGTH);
    // Stepped until the response has died away for good (or the length runs out).
    for (std::size_t i = 0, small = 0; i < LENGTH && small < 1024; ++i) {
        response.push_back(std::fabs(band.step(i == 0 ? 1.0 : 0.0)));
        small = response.back() < 1e-20 ? small + 1 : 0;
    }
    if (response.size() == LENGTH) return {0.0, Sounding::NO_REST};
    double total = 0;
    for (const double h : response) total += h;
    // From the end: the first count of inputs whose response beyond it sums under the bound.
    double tail = 0;
    std::size_t reach = response.size();
    while (reach > 0 && tail + response[reach - 1] < 1e-12) tail += response[--reach];
    if (reach > Sounding::BAND_HISTORY) return {total, Sounding::NO_REST};
    return {total, reach};
}

}  // namespace

Sounding::Sounding(Piece piece_in, double fs, std::uint64_t seed) : piece(prepared(std::move(piece_in), fs)) {
    const double lowest = lowest_hz(piece);
    const std::size_t count = piece.modes.size();

    for (const Mode& mode : piece.modes) {
        if (is_low(mode, lowest)) ++low;
        if (mode.mn.has_value()) ++gliding;
    }
    const std::vector<double> shares = Piece::shares(piece.modes, piece.strike);
    double energy = 0;
    for (std::size_t k = 0; k < low; ++k) {
        const double a = shares[k] * piece.level;
        energy += a * a;
    }
    low_norm = std::fmax(energy, 1e-30);

    re.assign(count, 0.0);
    im.assign(count, 0.0);
    keep.reserve(count);
    out.reserve(count);
    for (const Mode& mode : piece.modes) {
        keep.push_back(std::exp(-mode.decay / fs));
        out.push_back(mode.out);
    }
    turn.reserve(count);
    // 1 / out once; steps() sets 1 / s with each turn.
    inverse.reserve(count);
    for (const double o : out) inverse.emplace_back(0.0, out_divisor(o));
    force.assign(count, 0.0);
    // The kernels take the modes four or eight at a time: the lanes past the last are zero
    // modes.
    const std::size_t lanes = (count + AVX512_LANES - 1) / AVX512_LANES * AVX512_LANES;
    for (auto* list : {&ringing.next, &ringing.now, &ringing.a, &ringing.b, &ringing.c, &ringing.s, &ringing.out,
                       &ringing.inv_s, &ringing.inv_out, &ringing.re, &ringing.im}) {
        list->assign(lanes, 0.0);
    }
    ringing.index.assign(lanes, 0);
    resting.re.assign(count, 0.0);
    resting.im.assign(count, 0.0);
    resting.since.assign(count, NOT_RESTING);
    pushes.reserve(PUSH_ROOM);

    bands.reserve(piece.dense.size());
    band_keep.reserve(piece.dense.size());
    for (const auto& band : piece.dense) {
        bands.push_back(Third::wide(band.hz, 4.318, fs));
        band_keep.push_back(std::exp(-band.decay / fs));
    }
    band_level.assign(piece.dense.size(), 0.0);
    quiet.awake = bands.size();
    quiet.since.assign(bands.size(), 0);
    for (const Third& band : bands) {
        const auto [loudest, reach] = band_reach(band);
        quiet.loudest.push_back(loudest);
        quiet.reach.push_back(reach);
    }
    quiet.history.assign(BAND_HISTORY, 0);
    band_pushes.reserve(PUSH_ROOM);

    wire_noise = Shaped::make(WIRE_SPECTRUM, 0.261, fs);
    if (piece.kind == Kind::Snare) brush_noise = Shaped::make(BRUSH_SPECTRUM, 1, fs);
    const std::size_t rows = (bands.size() + wire_noise.size() + 3) / 4 * 4;
    noise_rows.assign(BandRows::FIELDS * rows, 0.0);
    noise_in.assign(RUN * rows, 0.0);
    noise_post.assign(RUN * rows, 0.0);
    noise_out.assign(RUN * rows, 0.0);

    wire_wait = to_count(0.5 / lowest * fs);

    rattle_band = dsp::Band(6000, 0.8, fs);
    rattle_band.b0 *= 0.5215;
    rattle_band.b1 *= 0.5215;
    rattle_band.b2 *= 0.5215;
    rattle_keep = std::exp(-DECAY_PIECES / (std::fmax(piece.rattle_t60, 0.001) * fs));
    scrape_band = Third::wide(std::fmin(0.4 * fs, 4000), 1, fs);
    scrape_keep = std::exp(-DECAY_PIECES / (0.006 * fs));
    wire_scale = 1;

    // The click band sits at half the inverse contact time unless the piece names it.
    double click_hz = piece.click_hz > 0 ? piece.click_hz : 0.5 / std::fmax(piece.contact, 1e-5);
    click_hz = std::fmin(click_hz, 0.4 * fs);
    if (piece.click_steep) {
        click_band = Third::wide(click_hz, 0.7, fs);
    } else {
        click_band = dsp::Band(click_hz, 0.7, fs);
    }
    click_keep = std::exp(-DECAY_PIECES / (fs * std::fmax(piece.click_t60, 0.001)));

    const double phi = (std::fmin(std::fmax(piece.pan, -1.0), 1.0) + 1) * std::numbers::pi / 4;
    gain_left = std::numbers::sqrt2 * std::cos(phi);
    gain_right = std::numbers::sqrt2 * std::sin(phi);

    brush_rise = 1 - std::exp(-1 / (0.03 * fs));
    brush_fall = 1 - std::exp(-1 / (0.02175 * fs));
    brush_cycle = to_count(2 * fs);
    wobble_rate = 1 - std::exp(-1 / (0.03 * fs));
    wobble_step = to_count(0.06 * fs);
    noise = seed ^ 0x9e3779b9daef264full;
    fade = 1;
    fade_keep = std::exp(-DECAY_PIECES / (0.01 * fs));
    since_hit = MAX_COUNT;
    glide_set = std::numeric_limits<double>::quiet_NaN();
    silent = true;

    steps(fs);
}

void Sounding::strike(Hit hit) noexcept {
    since_hit = 0;
    // The phasors in re/im are where the modes ring (render() gave them back), perhaps
    // scaled since by the kit engine: the pulses step them from there.
    ringing.gathered = false;
    if (fade < 1) silence();

    const double a = hit.amp;
    const std::uint64_t n = hit.len;
    const double w = hit.width;
    double shape = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        shape += std::sin(std::fmin((static_cast<double>(i) + 0.5) / w, 1.0) * std::numbers::pi);
    }
    shape = std::fmax(shape, 1e-12);

    if (piece.rattle > 0) rattle_level += piece.rattle * a * hit.vel_gain;
    if (hit.click > 0) {
        // What an earlier click has not risen yet folds into the new rise. A hit is at
        // least one sample long; a hand-made one of zero length rises in one sample.
        const double rise = static_cast<double>(std::max<std::uint64_t>(n, 1));
        click_step = (hit.click * a * hit.vel_gain + static_cast<double>(click_left) * click_step) / rise;
        click_left = std::max<std::uint64_t>(n, 1);
    }
    scrape_level += hit.scrape * a;
    wire_scale = hit.scrape > 0 ? 0.65 : 1;

    // Pulses that have finished wait for the end of their run; a strike makes room.
    drop_finished(pushes);
    drop_finished(band_pushes);
    pushes.push_back(Push{std::move(hit.mode_amps), 0, n, w, a / shape});
    if (!bands.empty()) band_pushes.push_back(Push{std::move(hit.band_amps), 0, n, w, a / shape});

    peak = std::fmax(peak, a);
    silent = false;
    faint = false;
}

void Sounding::steps(double fs) noexcept {
    const double b = 1 + glide_now;
    std::size_t upto;
    if (!turn.empty()) {
        if (std::fabs(b / glide_set - 1) < 6e-6) return;
        glide_set = b;
        upto = gliding;
    } else {
        glide_set = b;
        upto = re.size();
    }
    turn.resize(re.size(), {0.0, 0.0});  // reserved when the voice was made
    // The gliding modes by 1 + glide_now, the others (the first time) as they are.
    const auto work_out = [&](std::size_t from, std::size_t to, double factor) noexcept {
        const std::size_t count = to - from;
        const Turns modes{{piece.modes.data() + from, count},
                          {keep.data() + from, count},
                          {turn.data() + from, count},
                          {inverse.data() + from, count}};
        if (AVX2()) {
            turns_avx2(modes, factor, fs);
        } else {
            turns_portable(modes, factor, fs);
        }
    };
    const std::size_t glide_upto = std::min(gliding, upto);
    work_out(0, glide_upto, b);
    if (upto > glide_upto) work_out(glide_upto, upto, 1.0);
    if (ringing.gathered) {
        // Each moved mode's state by its new turn: `now` (out im) stays, `next` is out im
        // one step on, s' (out re) + c' (out im), out re by the old turn. The lanes keep
        // the modes' order, so the moved ones come first. The lists once, not through the
        // voice at each lane.
        double* const next = ringing.next.data();
        double* const lane_c = ringing.c.data();
        double* const lane_s = ringing.s.data();
        double* const lane_inv_s = ringing.inv_s.data();
        double* const lane_a = ringing.a.data();
        double* const lane_b = ringing.b.data();
        const double* const now_of = ringing.now.data();
        const double* const inv_out = ringing.inv_out.data();
        const std::size_t* const index = ringing.index.data();
        const std::pair<double, double>* const turns = turn.data();
        const std::pair<double, double>* const inverses = inverse.data();
        for (std::size_t n = 0; n < ringing.live; ++n) {
            const std::size_t k = index[n];
            if (k >= upto) break;
            const auto [c, s] = turns[k];
            const double inv_s = inverses[k].first;
            // Neither set apart before nor after (the mode's weight stays): only the turn,
            // its divisor and the recurrence's factors move, as lay_lane moves them.
            if (!set_apart(lane_inv_s[n], inv_out[n]) && !set_apart(inv_s, inv_out[n])) {
                const double now = now_of[n];
                const double out_re = (next[n] - lane_c[n] * now) * lane_inv_s[n];
                lane_c[n] = c;
                lane_s[n] = s;
                lane_inv_s[n] = inv_s;
                std::tie(lane_a[n], lane_b[n]) = recurrence({c, s}, false);
                next[n] = s * out_re + c * now;
                continue;
            }
            const bool was_apart = set_apart(ringing.inv_s[n], ringing.inv_out[n]);
            const double now = ringing.now[n];
            const double out_re = was_apart ? 0.0 : (ringing.next[n] - ringing.c[n] * now) * ringing.inv_s[n];
            lay_lane(n, k);
            const bool apart = set_apart(ringing.inv_s[n], ringing.inv_out[n]);
            if (!was_apart && !apart) {
                ringing.next[n] = ringing.s[n] * out_re + ringing.c[n] * now;
                continue;
            }
            // Into or out of the modes set apart: by the phasor.
            if (!was_apart) take_lane(n, out_re * ringing.inv_out[n], now * ringing.inv_out[n]);
            if (was_apart) take_lane(n, ringing.re[n], ringing.im[n]);
            ringing.apart += apart ? 1 : 0;
            ringing.apart -= was_apart ? 1 : 0;
        }
    }
}

void Sounding::silence() noexcept {
    ringing.gathered = false;
    if (resting.count != 0) {
        std::fill(resting.since.begin(), resting.since.end(), NOT_RESTING);
        resting.count = 0;
    }
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    pushes.clear();
    band_pushes.clear();
    std::fill(band_level.begin(), band_level.end(), 0.0);
    for (Third& band : bands) band.clear();
    quiet.awake = bands.size();
    for (Shaped& band : wire_noise) band.third.clear();
    rattle_band.clear();
    scrape_band.clear();
    std::visit([](auto& filter) { filter.clear(); }, click_band);
    rattle_level = scrape_level = click_level = 0;
    wire_env = peak = low_amp = sympathy = 0;
    brush_in = brush_env = 0;
    click_left = 0;
    fade = 1;
    silent = true;
    faint = false;
}

void Sounding::rest_noise() noexcept {
    std::fill(band_level.begin(), band_level.end(), 0.0);
    band_pushes.clear();
    for (Third& band : bands) band.clear();
    quiet.awake = bands.size();
    for (Shaped& band : wire_noise) band.third.clear();
    rattle_band.clear();
    scrape_band.clear();
    std::visit([](auto& filter) { filter.clear(); }, click_band);
}

}  // namespace rhombel_core::stream::drums
