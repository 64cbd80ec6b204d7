#pragma once
// The sounding instance of one kit piece: its modes as damped complex phasors driven by
// force pulses, its dense noise bands and its extra noises (beater click, rattle, snare
// wires, brush scrape and sweep), panned into stereo with an optional fade-out.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "rhombel_core/drums/hit.hpp"
#include "rhombel_core/drums/piece.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/dsp/band.hpp"
#include "rhombel_core/stream/drums/eights.hpp"
#include "rhombel_core/stream/drums/push.hpp"
#include "rhombel_core/stream/drums/shaped.hpp"
#include "rhombel_core/stream/drums/third.hpp"

namespace rhombel_core::stream::drums {

// The click's noise filter: a single resonance or, for a steep click, a Third.
using ClickBand = std::variant<dsp::Band, Third>;

// Samples in one run of the voice's own update grid: glide and silence are decided
// every 32 samples of `clock`.
inline constexpr std::size_t RUN = 32;

// One voice. Built on a piece-build thread, then moved whole into its kit engine and
// from there on read and written by one thread at a time: the engine's owner, or the
// thread the engine hands the voice to while a block or batch renders; it holds no
// locks. The kit engine reads and writes some fields directly between render calls (silent, re, im, band_level, low_amp, sympathy, brush_in, brush_clock,
// fade, fade_keep, the push lists, piece; it writes re and im only after wake() and
// before strike()). Every list is sized when the voice is made;
// only the push lists grow, when more than 32 pulses overlap (room for 32 is reserved).
struct Sounding {
    ClickBand click_band;                            // the click's noise filter
    rhombel_core::drums::Piece piece;                // the voice's piece; modes sorted, bands trimmed
    std::vector<double> re;                          // real parts of the mode phasors
    std::vector<double> im;                          // imaginary parts of the mode phasors
    std::vector<std::pair<double, double>> turn;     // per-sample rotation with decay: (cos, sin) x keep
    std::vector<std::pair<double, double>> inverse;  // divisors() of each mode's turn and out
    std::vector<double> keep;                        // per-sample decay of each mode, exp(-decay / fs)
    std::vector<Push> pushes;                        // pulses still driving the modes
    std::vector<double> out;                         // output weight of each mode
    std::array<double, RUN> block{};                 // the modes' summed output over the current run
    std::vector<Third> bands;                        // one third-octave filter per dense band
    std::vector<double> band_level;                  // current level of each dense band
    std::vector<double> band_keep;                   // per-sample decay of each dense band
    std::vector<Push> band_pushes;                   // pulses still raising the dense band levels
    std::vector<Shaped> wire_noise;                  // the snare wires' buzz spectrum
    std::optional<std::vector<Shaped>> brush_noise;  // the brush sweep spectrum; Snare only
    std::size_t gliding = 0;                         // modes 0 .. gliding - 1 take the pitch glide (those with mn)
    std::size_t low = 0;                             // modes 0 .. low - 1 are the low membrane modes
    double low_amp = 0;                              // normalised amplitude of the low modes, every 32 samples
    double sympathy = 0;                             // how strongly other pieces drive the wires; kit engine writes
    double low_norm = 0;                             // low-mode energy of a unit strike at the piece's level
    double glide_now = 0;                            // current relative pitch raise
    double glide_set = 0;                            // glide factor `turn` was last computed for
    std::uint64_t clock = 0;                         // samples rendered so far: the 32-sample grid counts on it
    double peak = 0;                                 // largest hit amplitude since the voice last fell silent
    std::uint64_t noise = 0;                         // state of the voice's SplitMix64 noise generator
    double wire_env = 0;                             // wire buzz level
    std::uint64_t since_hit = 0;                     // samples since the last strike (only while wires > 0)
    std::uint64_t wire_wait = 0;                     // samples after a strike before the wires respond
    double brush_in = 0;                             // brush sweep level; kit engine writes
    double brush_env = 0;                            // smoothed brush level
    double brush_rise = 0;                           // smoothing coefficient while the level rises
    double brush_fall = 0;                           // smoothing coefficient while it falls
    std::uint64_t brush_clock = 0;                   // samples of brushing so far; kit engine resets
    std::uint64_t brush_cycle = 0;                   // length of one sweep cycle (2 s)
    double wobble = 0;                               // slow random deviation of the brush level, dB
    double wobble_to = 0;                            // the deviation wobble moves towards, dB
    double wobble_rate = 0;                          // smoothing coefficient of the wobble
    std::uint64_t wobble_step = 0;                   // samples between new wobble targets (60 ms)
    double rattle_level = 0;                         // rattle noise level
    double rattle_keep = 0;                          // per-sample decay of the rattle
    dsp::Band rattle_band;                           // the rattle's noise filter
    double click_level = 0;                          // click noise level
    double click_step = 0;                           // added to click_level per sample while the click rises
    double scrape_level = 0;                         // scrape noise level
    double scrape_keep = 0;                          // per-sample decay of the scrape (-60 dB in 6 ms)
    double wire_scale = 1;                           // factor on low_amp in the wires' drive (0.65 after a scrape)
    Third scrape_band;                               // the scrape's noise filter
    std::uint64_t click_left = 0;                    // samples of click rise still to come
    double click_keep = 0;                           // per-sample decay of the click
    double gain_left = 0;                            // pan gain of the left channel
    double gain_right = 0;                           // pan gain of the right channel
    double fade = 1;                                 // fade-out level; 1 when not fading
    double fade_keep = 0;                            // per-sample fade factor (-60 dB in 10 ms unless set)
    bool silent = true;                              // at rest: render does nothing
    // Sounding, but no longer heard: what its modes and bands put out has fallen below
    // silence_level() with nothing driving them. The kit engine counts it neither as a
    // voice nor against its idleness. The voice rings on inaudibly until it falls silent
    // (resetting it earlier would change the noise it draws after its next strike). A
    // strike, or a noise that wakes it, clears it.
    bool faint = false;

    // Scratch for the force on each mode while pulses are active (and for the ringing
    // modes' levels while they rest); sized with the modes so that pulses allocate
    // nothing while they run.
    std::vector<double> force;

    // Free ringing: the low modes and the modes above them that are still audible,
    // gathered side by side for the kernels in their recurrence form (eights.hpp), and
    // where each came from. While `gathered`, the modes ring on here from run to run and
    // from render call to render call, the same wherever the calls end; render() gives
    // their phasors back to re/im before it returns, and whoever changes re/im between
    // calls (a strike, wake) lets the gathering go. Lanes `live` .. up to a multiple of
    // AVX512_LANES hold zero modes. Sized with the modes.
    struct Ringing {
        std::vector<double> next, now, a, b;            // the kernels' states and factors
        std::vector<double> c, s, out, inv_s, inv_out;  // each one's turn, weight and divisors()
        std::vector<double> re, im;                     // the phasors of the modes set apart
        std::vector<std::size_t> index;
        std::size_t live = 0;
        std::size_t apart = 0;  // live modes set apart
        bool gathered = false;
    } ringing;

    // Modes at rest: modes above the low ones whose output fell far below anything a file
    // can hold stop being stepped. Their phasor in re/im is zero; what it was and the clock
    // then are kept, so their energy (which decides when the voice falls silent) and, when
    // a strike or a pulse needs them, their phasor follow from the decay and turn alone.
    struct Resting {
        std::vector<double> re, im;        // the phasor when the mode came to rest
        std::vector<std::uint64_t> since;  // the clock then; NOT_RESTING while it rings
        std::size_t count = 0;             // modes at rest
    } resting;
    static constexpr std::uint64_t NOT_RESTING = ~std::uint64_t{0};

    // Dense bands at rest: while no pulse raises them (and the piece has no wires), the
    // last dense bands whose largest output has fallen far below anything a file can hold
    // are no longer filtered: bands `awake` .. bands.size() - 1 rest, their filters as they
    // were when they came to rest. Their levels still decay. When pulses come, each takes
    // up the noise it missed from the history of each sample's draws (all of it after a
    // short rest; after a long one, from a cleared filter, as much as its response still
    // remembers). Sized when the voice is made.
    struct QuietBands {
        std::size_t awake = 0;               // bands 0 .. awake - 1 are filtered
        std::vector<double> loudest;         // each band's largest output for inputs in [-1, 1)
        std::vector<std::uint64_t> reach;    // inputs that set its state to within 1e-12; NO_REST: too many
        std::vector<std::uint64_t> since;    // the clock when it came to rest
        std::vector<std::uint64_t> history;  // ring: each sample's generator state before its draws
    } quiet;
    static constexpr std::uint64_t NO_REST = ~std::uint64_t{0};
    // Samples of draw history the voice keeps for its resting bands (a power of two).
    static constexpr std::size_t BAND_HISTORY = 16384;

    // Brings the modes at rest back into re/im, where their decay and turn have taken
    // them by now. The kit engine calls it before it scales re/im for a strike. Render
    // thread; no allocation.
    void wake() noexcept;

    // Scratch for one run of the dense and wire bands stepped side by side (BandRows and
    // its inputs, factors and outputs per sample), sized when the voice is made. The
    // rows' coefficients are laid out at the first run and kept while the rows' width
    // (noise_stride; 0 before the first run) stays.
    std::vector<double> noise_rows;
    std::size_t noise_stride = 0;
    std::size_t noise_laid = 0;  // the bands laid out in the rows
    std::vector<double> noise_in;
    std::vector<double> noise_post;
    std::vector<double> noise_out;

    // Makes a silent voice of `piece` (moved in) at the rate fs (Hz): trims the dense
    // bands that do not fit under 0.45 fs, sorts the modes (low membrane modes, other
    // membrane modes, the rest), designs every filter and sizes every list. The seed
    // starts the noise generator. Any thread (a piece-build thread); allocates and
    // briefly takes the heard-grid lock.
    Sounding(rhombel_core::drums::Piece piece, double fs, std::uint64_t seed);

    // Starts the hit's pulses on the next rendered sample, adding to whatever still
    // rings; a fading voice is reset first. The hit's amplitude lists move into the push
    // lists. Render thread; allocates only when more than 32 pulses would overlap.
    void strike(rhombel_core::drums::Hit hit) noexcept;

    // Adds the voice's next left.size() samples into left and right (equal lengths, or
    // the process aborts); fs must be the rate the voice was built with. Does nothing
    // while the voice is silent. Render thread; no allocation, no locks.
    void render(std::span<double> left, std::span<double> right, double fs) noexcept;

    // Recomputes the modes' rotations (and 1 / s of each) after the glide factor
    // 1 + glide_now has moved by 6e-6 or more since the last time (every mode the first
    // time); a gathered mode whose turn moves carries its phasor over into the form of
    // its new turn. No allocation.
    void steps(double fs) noexcept;

    // Full reset to silence: phasors, pulses, noise levels and filter states cleared,
    // fade back to 1, silent. Keeps clock, the noise generator, rotations and glide.
    void silence() noexcept;

    // Clears the noise parts only: dense band levels and pulses and the filter states of
    // the bands, wires, rattle, scrape and click.
    void rest_noise() noexcept;

    // One value of the voice's noise generator: uniform in [-1, 1).
    double draw() noexcept {
        SplitMix64 generator(noise);
        const double u = generator.next_f64();
        noise = generator.state();
        return 2 * u - 1;
    }

private:
    // The level below which the voice falls silent or faint, once its noises have died
    // down: a millionth (-120 dB) of its loudest hit. Silent: against the root of its
    // phasors' energy and its dense bands' levels squared. Faint: the same, but each
    // mode's energy times its output weight squared, what the mode puts out.
    [[nodiscard]] double silence_level() const noexcept { return std::fmax(peak, 1e-12) * 1e-6; }
    void ring_free(std::size_t m) noexcept;
    void gather() noexcept;
    void rest_ringing() noexcept;
    void lay_to_rest(std::size_t k, double r, double i) noexcept;
    void scatter() noexcept;
    void give_back_all() noexcept;
    void lay_lane(std::size_t n, std::size_t k) noexcept;
    void take_lane(std::size_t n, double r, double i) noexcept;
    [[nodiscard]] std::pair<double, double> lane_phasor(std::size_t n) const noexcept;
    void move_lane(std::size_t from, std::size_t to) noexcept;
    void pad_lanes() noexcept;
    [[nodiscard]] std::pair<double, double> resting_energy() const noexcept;
    void ring_pushed(std::size_t m) noexcept;
    [[nodiscard]] bool silence_test() noexcept;
    void noises(std::span<double> left, std::span<double> right, std::size_t done, std::size_t m, double fs) noexcept;
    void rest_bands() noexcept;
    void wake_bands() noexcept;
};

// Lane n takes mode k's turn, weight and divisors.
inline void Sounding::lay_lane(std::size_t n, std::size_t k) noexcept {
    const auto [c, s] = turn[k];
    const auto [inv_s, inv_out] = inverse[k];
    ringing.c[n] = c;
    ringing.s[n] = s;
    ringing.inv_s[n] = inv_s;
    ringing.inv_out[n] = inv_out;
    ringing.out[n] = out[k];
    std::tie(ringing.a[n], ringing.b[n]) = recurrence(turn[k], set_apart(inv_s, inv_out));
    ringing.index[n] = k;
}

// Lane n takes the phasor (r, i) in, by its turn.
inline void Sounding::take_lane(std::size_t n, double r, double i) noexcept {
    if (set_apart(ringing.inv_s[n], ringing.inv_out[n])) {
        ringing.re[n] = r;
        ringing.im[n] = i;
        ringing.next[n] = ringing.now[n] = 0;
        return;
    }
    std::tie(ringing.next[n], ringing.now[n]) = take_in(r, i, ringing.c[n], ringing.s[n], ringing.out[n]);
}

// Lane n's phasor now.
inline std::pair<double, double> Sounding::lane_phasor(std::size_t n) const noexcept {
    if (set_apart(ringing.inv_s[n], ringing.inv_out[n])) return {ringing.re[n], ringing.im[n]};
    return give_back(ringing.next[n], ringing.now[n], ringing.c[n], ringing.inv_s[n], ringing.inv_out[n]);
}

// Tests only: with false, no mode and no dense band comes to rest (every mode is stepped
// and every band filtered to the end, as a reference); true is the default. Any thread;
// takes effect from the next render call.
void rest_modes_for_tests(bool allowed) noexcept;

}  // namespace rhombel_core::stream::drums
