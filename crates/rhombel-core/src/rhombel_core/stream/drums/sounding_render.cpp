// The per-sample synthesis of a voice: modes, noises, fade and pan.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <tuple>
#include <variant>

#include "rhombel_core/db.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/drums/band_rows.hpp"
#include "rhombel_core/stream/drums/decay.hpp"
#include "rhombel_core/stream/drums/eights.hpp"
#include "rhombel_core/stream/drums/sounding.hpp"

namespace rhombel_core::stream::drums {
namespace {

constexpr std::uint64_t COUNT_LIMIT = std::numeric_limits<std::uint64_t>::max();
// Levels below this are not rendered (click, scrape, rattle, brush).
constexpr double QUIET = 1e-9;
// A free-ringing mode whose output amplitude |out| * |re + i im| has fallen below this
// (-180 dB full scale, far under a 24-bit file's noise floor) comes to rest at the start
// of every eighth run of the voice: it is no longer stepped until a strike or a pulse
// needs it again.
constexpr double MODE_FLOOR = 1e-9;
constexpr std::uint64_t REST_EVERY = 8 * RUN;
// The wires' spectrum has this many bands at most.
constexpr std::size_t WIRE_ROOM = WIRE_SPECTRUM.size();
static_assert(RUN == BAND_RUN);

std::atomic<bool> modes_may_rest{true};

// True when a mode's output has fallen below the floor.
bool below_floor(double r, double i, double o) noexcept { return (r * r + i * i) * (o * o) < MODE_FLOOR * MODE_FLOOR; }

}  // namespace

void rest_modes_for_tests(bool allowed) noexcept { modes_may_rest.store(allowed, std::memory_order_relaxed); }

void Sounding::render(std::span<double> left, std::span<double> right, double fs) noexcept {
    if (left.size() != right.size()) abort_with("voice render: left and right differ in length");
    const std::size_t n = left.size();
    if (n == 0 || silent) return;

    std::size_t done = 0;
    while (done < n) {
        if (clock % RUN == 0) {
            // A fade ends on the run grid, wherever the render calls begin.
            if (fade < 1e-4) {
                silence();
                return;
            }
            // While gathered, the low modes are the first of `ringing`.
            double u = 0;
            if (ringing.gathered) {
                for (std::size_t k = 0; k < low; ++k) {
                    const auto [r, i] = lane_phasor(k);
                    u += r * r + i * i;
                }
            } else {
                for (std::size_t k = 0; k < low; ++k) u += re[k] * re[k] + im[k] * im[k];
            }
            u /= low_norm;
            glide_now = piece.glide * u;
            low_amp = std::sqrt(u);
            steps(fs);
            if (pushes.empty() && silence_test()) return;
        }
        const std::size_t m = std::min<std::size_t>(RUN - clock % RUN, n - done);
        std::fill_n(block.begin(), m, 0.0);
        if (pushes.empty()) {
            ring_free(m);
        } else {
            // Pulses step every mode in place, resting ones too.
            scatter();
            wake();
            ring_pushed(m);
        }
        noises(left, right, done, m, fs);
        if ((clock + m) % RUN == 0) drop_finished(band_pushes);
        clock += m;
        done += m;
    }
    give_back_all();
}

// Free-ringing modes: the low modes and the other modes still audible, gathered side by
// side, in one pass of the kernel. The low modes always ring: their level drives the
// glide and the wires.
void Sounding::ring_free(std::size_t m) noexcept {
    if (!ringing.gathered) {
        gather();
    } else if (clock % REST_EVERY == 0) {
        rest_ringing();
    }
    const bool wider = AVX512();
    const std::size_t group = wider ? AVX512_LANES : 4;
    const std::size_t lanes = (ringing.live + group - 1) / group * group;
    const Modes modes{{ringing.next.data(), lanes},
                      {ringing.now.data(), lanes},
                      {ringing.a.data(), lanes},
                      {ringing.b.data(), lanes}};
    const std::span<double> out_block(block.data(), m);
    if (wider) {
        eights_avx512(modes, out_block);
    } else if (AVX2()) {
        eights_avx2(modes, out_block);
    } else {
        eights_portable(modes, out_block);
    }
    if (ringing.apart != 0) {
        const std::size_t live = ringing.live;
        turn_apart({{ringing.re.data(), live},
                    {ringing.im.data(), live},
                    {ringing.c.data(), live},
                    {ringing.s.data(), live},
                    {ringing.out.data(), live},
                    {ringing.inv_s.data(), live},
                    {ringing.inv_out.data(), live}},
                   out_block);
    }
}

// Lane `from` moves down to lane `to`.
void Sounding::move_lane(std::size_t from, std::size_t to) noexcept {
    Ringing& g = ringing;
    g.next[to] = g.next[from];
    g.now[to] = g.now[from];
    g.a[to] = g.a[from];
    g.b[to] = g.b[from];
    g.c[to] = g.c[from];
    g.s[to] = g.s[from];
    g.out[to] = g.out[from];
    g.inv_s[to] = g.inv_s[from];
    g.inv_out[to] = g.inv_out[from];
    g.re[to] = g.re[from];
    g.im[to] = g.im[from];
    g.index[to] = g.index[from];
}

// The lanes after the live ones, up to a multiple of AVX512_LANES, become zero modes.
void Sounding::pad_lanes() noexcept {
    for (std::size_t n = ringing.live; n % AVX512_LANES != 0; ++n)
        ringing.next[n] = ringing.now[n] = ringing.a[n] = ringing.b[n] = 0;
}

// Gathers the low modes, then, every eighth run, sets the modes above them that fell
// below the floor to rest, and gathers the others, for ring_free. Modes come to rest only
// there, as they do while gathered, so where a render call begins or ends changes
// nothing.
void Sounding::gather() noexcept {
    const bool may_rest = clock % REST_EVERY == 0 && modes_may_rest.load(std::memory_order_relaxed);
    std::size_t live = 0, apart = 0;
    for (std::size_t k = 0; k < re.size(); ++k) {
        if (k >= low) {
            if (resting.since[k] != NOT_RESTING) continue;
            if (may_rest && below_floor(re[k], im[k], out[k])) {
                lay_to_rest(k, re[k], im[k]);
                continue;
            }
        }
        lay_lane(live, k);
        take_lane(live, re[k], im[k]);
        if (set_apart(ringing.inv_s[live], ringing.inv_out[live])) ++apart;
        ++live;
    }
    ringing.live = live;
    ringing.apart = apart;
    pad_lanes();
    ringing.gathered = true;
}

// Every eighth run while gathered: the modes above the low ones that fell below the floor
// come to rest, and the others close up in their order.
void Sounding::rest_ringing() noexcept {
    if (!modes_may_rest.load(std::memory_order_relaxed)) return;
    const std::size_t live = ringing.live;
    const std::size_t first = std::min(low, live);
    // Each mode's output level squared, into the pulses' scratch: from the state,
    // out im = now and out re = (next - c now) / s, without giving the phasor back.
    double* __restrict const level = force.data();
    {
        const double *const next = ringing.next.data(), *const now = ringing.now.data();
        const double *const c = ringing.c.data(), *const inv_s = ringing.inv_s.data();
        for (std::size_t n = first; n < live; ++n) {
            const double d = (next[n] - c[n] * now[n]) * inv_s[n];
            level[n] = now[n] * now[n] + d * d;
        }
    }
    if (ringing.apart != 0) {
        for (std::size_t n = first; n < live; ++n) {
            if (!set_apart(ringing.inv_s[n], ringing.inv_out[n])) continue;
            const double r = ringing.re[n], i = ringing.im[n], o = ringing.out[n];
            level[n] = (r * r + i * i) * (o * o);
        }
    }
    constexpr double FLOOR = MODE_FLOOR * MODE_FLOOR;
    // Nothing moves before the first mode to rest.
    std::size_t kept = first;
    while (kept < live && !(level[kept] < FLOOR)) ++kept;
    for (std::size_t n = kept; n < live; ++n) {
        if (level[n] < FLOOR) {
            if (set_apart(ringing.inv_s[n], ringing.inv_out[n])) --ringing.apart;
            const auto [r, i] = lane_phasor(n);
            lay_to_rest(ringing.index[n], r, i);
            continue;
        }
        move_lane(n, kept);
        ++kept;
    }
    ringing.live = kept;
    pad_lanes();
}

// Mode k comes to rest with the phasor (r, i).
void Sounding::lay_to_rest(std::size_t k, double r, double i) noexcept {
    resting.re[k] = r;
    resting.im[k] = i;
    resting.since[k] = clock;
    ++resting.count;
    re[k] = 0;
    im[k] = 0;
}

// Gives the gathered modes' phasors back to re/im; they ring on gathered.
void Sounding::give_back_all() noexcept {
    if (!ringing.gathered) return;
    if (ringing.apart != 0) {
        for (std::size_t n = 0; n < ringing.live; ++n) {
            std::tie(re[ringing.index[n]], im[ringing.index[n]]) = lane_phasor(n);
        }
        return;
    }
    // None set apart: lane_phasor's arithmetic, the lists read once.
    double* __restrict const to_re = re.data();
    double* __restrict const to_im = im.data();
    const double *const next = ringing.next.data(), *const now = ringing.now.data(), *const c = ringing.c.data();
    const double *const inv_s = ringing.inv_s.data(), *const inv_out = ringing.inv_out.data();
    const std::size_t* const index = ringing.index.data();
    for (std::size_t n = 0; n < ringing.live; ++n) {
        std::tie(to_re[index[n]], to_im[index[n]]) = give_back(next[n], now[n], c[n], inv_s[n], inv_out[n]);
    }
}

// Gives the gathered modes' phasors back to re/im and lets the gathering go.
void Sounding::scatter() noexcept {
    give_back_all();
    ringing.gathered = false;
}

// A resting mode n samples on: its phasor turned by n steps of (c, s), whose length is
// the mode's per-sample decay.
void Sounding::wake() noexcept {
    if (resting.count == 0) return;
    // The woken modes ring beside the gathered ones: all of them are taken in again from
    // re/im, which hold the gathered modes' phasors (render() gave them back).
    ringing.gathered = false;
    for (std::size_t k = low; k < re.size(); ++k) {
        if (resting.since[k] == NOT_RESTING) continue;
        const double n = static_cast<double>(clock - resting.since[k]);
        const double angle = std::atan2(turn[k].second, turn[k].first) * n;
        const double length = std::pow(keep[k], n);
        const double c = std::cos(angle) * length, s = std::sin(angle) * length;
        const double r = resting.re[k], i = resting.im[k];
        re[k] = c * r - s * i;
        im[k] = s * r + c * i;
        resting.since[k] = NOT_RESTING;
    }
    resting.count = 0;
}

// The energy the resting modes hold now (each decays by its keep squared per sample),
// and the energy they put out (each one's times its output weight squared).
std::pair<double, double> Sounding::resting_energy() const noexcept {
    double energy = 0, heard = 0;
    for (std::size_t k = low; k < re.size(); ++k) {
        if (resting.since[k] == NOT_RESTING) continue;
        const double n = static_cast<double>(clock - resting.since[k]);
        const double r = resting.re[k], i = resting.im[k];
        const double e = (r * r + i * i) * std::pow(keep[k], 2 * n);
        energy += e;
        heard += e * (out[k] * out[k]);
    }
    return {energy, heard};
}

// Modes while pulses drive them, sample by sample: the force enters the real part.
void Sounding::ring_pushed(std::size_t m) noexcept {
    const std::size_t count = re.size();
    for (std::size_t j = 0; j < m; ++j) {
        std::fill(force.begin(), force.end(), 0.0);
        for (Push& push : pushes) {
            if (push.finished()) continue;
            const double v = push.value();
            const std::size_t targets = std::min(push.amps.size(), count);
            for (std::size_t k = 0; k < targets; ++k) force[k] += push.amps[k] * v;
            ++push.at;
        }
        double sum = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const auto [c, s] = turn[k];
            const double nr = c * re[k] - s * im[k] + force[k];
            const double ni = s * re[k] + c * im[k];
            re[k] = nr;
            im[k] = ni;
            sum += out[k] * ni;
        }
        block[j] = sum;
    }
    // Finished pulses go at the end of a run: the modes step the same way through a whole
    // run wherever render calls end.
    if ((clock + m) % RUN == 0) drop_finished(pushes);
}

bool Sounding::silence_test() noexcept {
    if (!band_pushes.empty() || !(rattle_level < QUIET) || !(click_level < QUIET) || click_left != 0 ||
        !(scrape_level < QUIET) || brush_in != 0 || !(wire_env <= 1e-7) || !(sympathy <= 0.02) ||
        !(brush_env < QUIET)) {
        faint = false;
        return false;
    }
    const double threshold = silence_level();
    // Two sums of the same terms: the phasors' energy, which decides when the voice falls
    // silent, and the energy the modes put out (each one's phasor energy times its output
    // weight squared), which decides when it is no longer heard. Once faint, a voice stays
    // so until a strike or a noise wakes it: with nothing driving it, it only decays.
    const bool hearing = !faint;
    auto decided = [&](double energy, double heard) {
        return std::sqrt(energy) >= threshold && (!hearing || std::sqrt(heard) >= threshold);
    };
    // While gathered, the modes that still sound, the low ones first, are in `ringing`;
    // the rest are at rest.
    const std::size_t count = ringing.gathered ? 0 : re.size();
    double energy = 0, heard = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double e = re[k] * re[k] + im[k] * im[k];
        energy += e;
        heard += e * (out[k] * out[k]);
        // Stop summing as soon as a group of sixteen modes shows the voice sounding and heard.
        if (k % 16 == 15 && decided(energy, heard)) return false;
    }
    if (ringing.gathered) {
        for (std::size_t n = 0; n < ringing.live; ++n) {
            const auto [r, i] = lane_phasor(n);
            const double e = r * r + i * i;
            energy += e;
            heard += e * (ringing.out[n] * ringing.out[n]);
            if (n % 16 == 15 && decided(energy, heard)) return false;
        }
    }
    for (double level : band_level) {
        energy += level * level;
        heard += level * level;
    }
    // Only now, near the end, do the resting modes' energies count: they may still hold
    // the voice up.
    if (resting.count != 0 && !decided(energy, heard)) {
        const auto [e, h] = resting_energy();
        energy += e;
        heard += h;
    }
    if (hearing && std::sqrt(heard) < threshold) faint = true;
    if (!(std::sqrt(energy) < threshold)) return false;

    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    ringing.gathered = false;
    if (resting.count != 0) {
        std::fill(resting.since.begin(), resting.since.end(), NOT_RESTING);
        resting.count = 0;
    }
    rest_noise();
    silent = true;
    faint = false;
    peak = 0;
    return true;
}

// On the run grid: sets the last dense bands to rest whose largest output has fallen
// below the floor (each while the band above it rests, and only those whose response the history spans).
void Sounding::rest_bands() noexcept {
    while (quiet.awake > 0) {
        const std::size_t k = quiet.awake - 1;
        if (quiet.reach[k] == NO_REST || !(band_level[k] * quiet.loudest[k] < MODE_FLOOR)) break;
        quiet.since[k] = clock;
        quiet.awake = k;
    }
}

// The resting bands take up the draws they missed: after a rest no longer than their
// reach, every one of them from where they stopped (the same filter as if they had never
// rested); after a longer one, the last `reach` of them from a cleared filter.
void Sounding::wake_bands() noexcept {
    for (std::size_t k = quiet.awake; k < bands.size(); ++k) {
        Third& band = bands[k];
        std::uint64_t from = quiet.since[k];
        if (clock - from > quiet.reach[k]) {
            from = clock - quiet.reach[k];
            band.clear();
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(k) * SplitMix64::GAMMA;
        for (std::uint64_t t = from; t < clock; ++t) {
            SplitMix64 generator(quiet.history[t % BAND_HISTORY] + offset);
            (void)band.step(2 * generator.next_f64() - 1);
        }
    }
    quiet.awake = bands.size();
}

// The noise chain of one run in three steps. First, sample by sample in the voice's
// order, everything but the band filters: the dense bands' levels, the wires' level, the
// click, brush, scrape and rattle (which draw only while they sound) and the fade, and
// where each sample's draws begin: the bands' draws come first in a sample, so each
// sample's band inputs are known once the extras before them are counted. Second, the
// dense and wire bands over the whole run, side by side. Third, the sums in the old
// order: the modes, each dense band, the wires' buzz, the extras, the fade, the pan.
void Sounding::noises(std::span<double> left, std::span<double> right, std::size_t done, std::size_t m,
                      double fs) noexcept {
    const bool has_bands = !bands.empty();
    const bool has_wires = piece.wires > 0;
    const std::size_t dense = bands.size();
    const std::size_t filters = dense + (has_wires ? wire_noise.size() : 0);
    // Without pulses the dense levels only decay: they are set band by band after the loop.
    const bool pushing =
        has_bands && std::any_of(band_pushes.begin(), band_pushes.end(), [](const Push& p) { return !p.finished(); });
    if (pushing || has_wires || !modes_may_rest.load(std::memory_order_relaxed)) {
        wake_bands();
    } else if (clock % RUN == 0) {
        rest_bands();
    }
    // The bands filtered in this run: the waking dense bands, then the wires. Their draws
    // lie side by side at the start of each sample's draws; a resting band's draws are
    // passed over.
    const std::size_t dense_on = quiet.awake;
    const std::size_t filters_on = dense_on + (filters - dense);
    const std::size_t stride = (filters_on + 3) / 4 * 4;
    const double wire_gain = piece.wires * piece.level;
    const double wire_glide = 0.0135 * fs;
    // A rate below 17 Hz would make these zero; keep the modulo defined.
    const std::uint64_t wobble_every = std::max<std::uint64_t>(wobble_step, 1);
    const std::uint64_t cycle = std::max<std::uint64_t>(brush_cycle, 1);
    // The wires' drive and the sympathy under it hold still over a run: the low modes'
    // level moves only on the run's grid, and strikes come between render calls.
    const double wire_drive =
        has_wires ? std::pow(std::fmax(low_amp * wire_scale - piece.wire_threshold, 0.0), 0.93) : 0.0;
    const double wire_sympathy = std::fmax(sympathy - 0.02, 0.0) * 0.7746478873239437;

    // Draw i of this run is the generator's value at noise + i * GAMMA.
    const std::uint64_t start = noise;
    std::uint64_t taken = 0;
    const auto draw_at = [start](std::uint64_t i) noexcept {
        SplitMix64 generator(start + i * SplitMix64::GAMMA);
        return 2 * generator.next_f64() - 1;
    };
    const auto take = [&]() noexcept { return draw_at(taken++); };

    enum : unsigned { CLICK = 1, BRUSH = 2, SCRAPE = 4, RATTLE = 8, FADE = 16 };
    // Only what a sample's parts name is read; the sums read whole rows of wire levels.
    std::array<std::uint64_t, RUN> first;  // each sample's first band draw
    std::array<double, RUN> wire_level;
    std::array<double, RUN> click_add, brush_add, scrape_add, rattle_add, fade_by;
    std::array<unsigned, RUN> parts;
    unsigned any = 0;  // the parts of any sample
    // The wires' level is a chain from sample to sample: it stays in a register.
    double env = wire_env;
    std::uint64_t since = since_hit;
    double* __restrict const levels = noise_post.data();  // each dense band's level per sample
    // The click, brush, scrape, rattle and fade only fall silent within a run: when none of
    // them sounds at its start, none does in it, and its samples pass them by.
    const bool extras = click_left > 0 || click_level > QUIET || (brush_noise && (brush_in > 0 || brush_env > QUIET)) ||
                        scrape_level > QUIET || rattle_level > QUIET || fade < 1;

    for (std::size_t j = 0; j < m; ++j) {
        first[j] = taken;
        taken += filters;
        if (pushing) {
            for (Push& push : band_pushes) {
                if (push.finished()) continue;
                const double v = push.value();
                const std::size_t targets = std::min(push.amps.size(), band_level.size());
                for (std::size_t k = 0; k < targets; ++k) band_level[k] += push.amps[k] * v;
                ++push.at;
            }
            double* __restrict const level = band_level.data();
            const double* __restrict const keep_level = band_keep.data();
            for (std::size_t k = 0; k < dense; ++k) {
                levels[k * RUN + j] = level[k];
                level[k] *= keep_level[k];
            }
        }

        if (has_wires) {
            if (since != COUNT_LIMIT) ++since;
            const double drive = since < wire_wait ? 0.0 : wire_drive;
            const double target = drive > wire_sympathy ? drive : wire_sympathy;
            env += (target - env) / wire_glide;
            wire_level[j] = env;
        }

        if (!extras) continue;
        unsigned p = 0;

        if (click_left > 0) {
            click_level += click_step;
            --click_left;
        }
        if (click_level > QUIET) {
            const double v = take();
            const double y = std::visit([v](auto& filter) { return filter.step(v); }, click_band);
            click_add[j] = y * click_level;
            p |= CLICK;
            click_level *= click_keep;
        }

        if (brush_noise && (brush_in > 0 || brush_env > QUIET)) {
            double level = 0;
            if (brush_in > 0) {
                if (brush_clock % wobble_every == 0) wobble_to = 2 * take();
                wobble += (wobble_to - wobble) * wobble_rate;
                const double slide = 0.5 - static_cast<double>(brush_clock % cycle) / static_cast<double>(cycle);
                const double g = db_to_gain(wobble + slide * 6);
                ++brush_clock;
                level = brush_in * g;
            }
            brush_env += (level - brush_env) * (level > brush_env ? brush_rise : brush_fall);
            double sweep = 0;
            for (Shaped& band : *brush_noise) sweep += band.step(take());
            brush_add[j] = brush_env * sweep;
            p |= BRUSH;
        }

        if (scrape_level > QUIET) {
            scrape_add[j] = scrape_band.step(take()) * scrape_level;
            p |= SCRAPE;
            scrape_level *= scrape_keep;
        }

        if (rattle_level > QUIET) {
            rattle_add[j] = rattle_band.step(take()) * rattle_level;
            p |= RATTLE;
            rattle_level *= rattle_keep;
        }

        if (fade < 1) {
            fade_by[j] = fade;
            p |= FADE;
            fade *= fade_keep;
        }
        parts[j] = p;
        any |= p;
    }
    noise = start + taken * SplitMix64::GAMMA;
    if (has_wires) {
        wire_env = env;
        since_hit = since;
        std::fill(wire_level.begin() + static_cast<std::ptrdiff_t>(m), wire_level.end(), 0.0);
    }
    if (dense_on < dense) {
        for (std::size_t j = 0; j < m; ++j)
            quiet.history[(clock + j) % BAND_HISTORY] = start + first[j] * SplitMix64::GAMMA;
    }
    const bool wide = AVX2(), wider = AVX512();
    if (has_bands && !pushing) {
        if (wide) {
            decay_avx2(band_level.data(), band_keep.data(), levels, dense, m);
        } else {
            decay_portable(band_level.data(), band_keep.data(), levels, dense, m);
        }
    }

    double* const out = noise_out.data();
    if (filters_on > 0) {
        const BandRows rows{noise_rows.data(), stride};
        double* const in = noise_in.data();
        // The coefficients stay laid out from run to run while the rows keep their bands;
        // the bands past the real ones have zero coefficients and pass nothing (their
        // inputs are noise values too: finite).
        if (stride != noise_stride || filters_on != noise_laid) {
            for (std::size_t k = 0; k < dense_on; ++k) rows.load(k, bands[k]);
            for (std::size_t k = dense_on; k < filters_on; ++k) rows.load(k, wire_noise[k - dense_on].third);
            for (std::size_t k = filters_on; k < stride; ++k) {
                for (std::size_t f = 0; f < BandRows::FIELDS; ++f) rows.row(f)[k] = 0;
            }
            noise_stride = stride;
            noise_laid = filters_on;
        }
        for (std::size_t k = 0; k < dense_on; ++k) rows.load_state(k, bands[k]);
        for (std::size_t k = dense_on; k < filters_on; ++k) rows.load_state(k, wire_noise[k - dense_on].third);
        if (wider) {
            draws_avx512(start, first.data(), m, in, stride);
        } else if (wide) {
            draws_avx2(start, first.data(), m, in, stride);
        } else {
            draws_portable(start, first.data(), m, in, stride);
        }
        if (wider) {
            band_rows_avx512(rows, in, out, m);
        } else if (wide) {
            band_rows_avx2(rows, in, out, m);
        } else {
            band_rows_portable(rows, in, out, m);
        }
        for (std::size_t k = 0; k < dense_on; ++k) rows.store(k, bands[k]);
        for (std::size_t k = dense_on; k < filters_on; ++k) rows.store(k, wire_noise[k - dense_on].third);
    }
    // A wire band's output is amp * Third::step. The resting bands add nothing.
    std::array<double, WIRE_ROOM> amps{};
    const std::size_t wires = filters - dense;
    if (wires > WIRE_ROOM) abort_with("voice render: more wire bands than the wires' spectrum has");
    for (std::size_t w = 0; w < wires; ++w) amps[w] = wire_noise[w].amp;
    const BandSums sums{block.data(),      out,      levels, dense_on, amps.data(), wires, has_wires,
                        wire_level.data(), wire_gain};
    std::array<double, RUN> xs;
    if (wide) {
        band_sums_avx2(sums, xs.data(), m);
    } else {
        band_sums_portable(sums, xs.data(), m);
    }

    double* const to_left = left.data() + done;
    double* const to_right = right.data() + done;
    // Kept in registers: the channels' stores could otherwise be the voice's own fields.
    const double pan_left = gain_left, pan_right = gain_right;
    if (any == 0) {
        // Most runs: the modes and bands alone.
        for (std::size_t j = 0; j < m; ++j) {
            to_left[j] += pan_left * xs[j];
            to_right[j] += pan_right * xs[j];
        }
        return;
    }
    for (std::size_t j = 0; j < m; ++j) {
        double x = xs[j];
        const unsigned p = parts[j];
        if (p & CLICK) x += click_add[j];
        if (p & BRUSH) x += brush_add[j];
        if (p & SCRAPE) x += scrape_add[j];
        if (p & RATTLE) x += rattle_add[j];
        if (p & FADE) x *= fade_by[j];
        to_left[j] += pan_left * x;
        to_right[j] += pan_right * x;
    }
}

}  // namespace rhombel_core::stream::drums
