#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/cpu.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/band_rows.hpp"
#include "rhombel_core/stream/drums/cos_sin.hpp"
#include "rhombel_core/stream/drums/decay.hpp"
#include "rhombel_core/stream/drums/eights.hpp"
#include "rhombel_core/stream/drums/sounding.hpp"
#include "rhombel_core/stream/drums/turns.hpp"
#include "voice_test_pieces.hpp"

namespace {

using namespace rhombel_core::stream::drums;
using rhombel_core::dsp::Band;
using namespace voice_test;
namespace cpu = rhombel_core::cpu;

constexpr double FS = 48000;

struct Stereo {
    std::vector<double> left, right;
};

// Renders `frames` frames in blocks of `block` (the last may be shorter).
Stereo render(Sounding& v, std::size_t frames, std::size_t block = 1024) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    for (std::size_t at = 0; at < frames; at += block) {
        const std::size_t n = std::min(block, frames - at);
        v.render(std::span(s.left).subspan(at, n), std::span(s.right).subspan(at, n), FS);
    }
    return s;
}

// Forces one kernel for the life of the guard.
struct ForceKernel {
    explicit ForceKernel(bool avx2) { cpu::force_avx2_for_tests(avx2); }
    ~ForceKernel() { cpu::force_avx2_for_tests(std::nullopt); }
};

bool processor_has_avx2() {
    cpu::force_avx2_for_tests(std::nullopt);
    return cpu::has_avx2();
}

// A snare-like piece: low membrane modes, more membrane modes, plate modes for the
// eight-wide run and a few left over, dense bands, wires and a click.
Piece busy_piece() {
    Piece piece = bare(Kind::Snare);
    piece.modes = {membrane(180, 0.4, 0, 1, 2.4048), membrane(287, 0.3, 1, 1, 3.8317), membrane(385, 0.3, 2, 1, 5.1356),
                   membrane(414, 0.25, 0, 2, 5.5201), membrane(475, 0.2, 3, 1, 6.3802)};
    for (const Mode& m : plate_modes(43, 0.3, 11)) piece.modes.push_back(m);
    piece.dense = {{2500, 0.05, 30}, {5000, 0.04, 40}, {10000, 0.03, 50}};
    piece.glide = 0.05;
    piece.wires = 0.284;
    piece.wire_threshold = 0.001;
    piece.click = 0.2;
    piece.click_hz = 1000;
    return piece;
}

TEST(VoiceRender, SilentVoiceOrEmptyBufferChangesNothing) {
    Piece piece = busy_piece();
    Sounding v(piece, FS, 1);
    std::vector<double> l(64, 0.25f), r(64, -0.5f);
    v.render(l, r, FS);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](double x) { return x == 0.25f; }));
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](double x) { return x == -0.5f; }));
    EXPECT_EQ(v.clock, 0u);

    v.strike(hit_of(piece, 0.5));
    const auto noise = v.noise;
    v.render(std::span<double>(), std::span<double>(), FS);
    EXPECT_EQ(v.clock, 0u);
    EXPECT_EQ(v.noise, noise);
    EXPECT_EQ(v.pushes[0].at, 0u);
}

// A unit force on a resting mode shows one sample later as out r^t sin(t theta).
TEST(VoiceRender, StruckModeRingsAsADampedSine) {
    Piece piece = bare();
    piece.modes = {plate(440, 0.7, 0.5, 0.8)};
    Sounding v(piece, FS, 1);
    v.strike(hit_of(piece, 0.6, 1.0));  // one sample: the whole force at once
    const Stereo s = render(v, 2000, 100);
    const double r = std::exp(-6.907 / 0.7 / FS);
    const double theta = 440 * 2 * std::numbers::pi / FS;
    for (std::size_t t = 0; t < 2000; ++t) {
        const double want = 0.8 * 0.6 * std::pow(r, t) * std::sin(t * theta);
        ASSERT_NEAR(s.left[t], want, 1e-6) << t;
        ASSERT_DOUBLE_EQ(s.left[t], s.right[t]);  // the pan gains of 0 agree to the last bits
    }
}

// Splitting a render into other blocks changes nothing: the grid is the voice's own.
TEST(VoiceRender, BlockSplitsDoNotChangeTheSound) {
    Piece piece = busy_piece();
    Sounding a(piece, FS, 9), b(piece, FS, 9);
    a.clock = b.clock = 30;  // runs of 2, 32, 32, ... as the grid falls
    a.strike(hit_of(piece, 0.5, 7.0, 0.3));
    b.strike(hit_of(piece, 0.5, 7.0, 0.3));
    const Stereo whole = render(a, 4000, 4000);
    Stereo parts{std::vector<double>(4000), std::vector<double>(4000)};
    std::size_t at = 0;
    for (std::size_t n : {1u, 2u, 29u, 100u, 2u, 32u, 33u, 1801u, 2000u}) {
        b.render(std::span(parts.left).subspan(at, n), std::span(parts.right).subspan(at, n), FS);
        at += n;
    }
    ASSERT_EQ(at, 4000u);
    // The mode states match bit for bit; a run cut by a block end may sum its modes'
    // outputs in another order once its pulse has ended (the last bits of a sample).
    for (std::size_t i = 0; i < 4000; ++i) {
        ASSERT_NEAR(whole.left[i], parts.left[i], 1e-12 * (1 + std::abs(whole.left[i]))) << i;
        ASSERT_NEAR(whole.right[i], parts.right[i], 1e-12 * (1 + std::abs(whole.right[i]))) << i;
    }
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.noise, b.noise);
    EXPECT_EQ(a.clock, 4030u);
}

TEST(VoiceRender, RepeatRendersAreIdenticalAndANewSeedDiffers) {
    const auto play = [](std::uint64_t seed) {
        Piece piece = busy_piece();
        Sounding v(piece, FS, seed);
        Stereo all{{}, {}};
        for (int i = 0; i < 4; ++i) {
            v.strike(hit_of(piece, 0.2 + 0.1 * i, 5.5, 0.2));
            const Stereo s = render(v, 3000);
            all.left.insert(all.left.end(), s.left.begin(), s.left.end());
            all.right.insert(all.right.end(), s.right.begin(), s.right.end());
        }
        return all;
    };
    const Stereo a = play(5), b = play(5), c = play(6);
    EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(double)), 0);
    EXPECT_NE(a.left, c.left);
}

TEST(VoiceRender, AddsIntoTheBuffersAndPansTheSameSample) {
    for (double pan : {0.0, -1.0, 0.35, 1.0}) {
        SCOPED_TRACE(pan);
        Piece piece = busy_piece();
        piece.pan = pan;
        Sounding v(piece, FS, 2);
        v.strike(hit_of(piece, 0.5, 4.0, 0.2));
        Sounding twin(piece, FS, 2);
        twin.strike(hit_of(piece, 0.5, 4.0, 0.2));
        std::vector<double> l(2048, 0.125f), r(2048, 0.125f);
        v.render(l, r, FS);
        const Stereo plain = render(twin, 2048, 2048);
        double energy = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(l[i], 0.125f + plain.left[i]);
            ASSERT_EQ(r[i], 0.125f + plain.right[i]);
            // Both channels carry the same sample, scaled by the pan gains.
            ASSERT_NEAR(plain.left[i] * v.gain_right, plain.right[i] * v.gain_left, 1e-6);
            energy += plain.left[i] * plain.left[i] + plain.right[i] * plain.right[i];
        }
        EXPECT_GT(energy, 1e-3);
        if (pan == 0.0) {
            for (std::size_t i = 0; i < l.size(); ++i) ASSERT_DOUBLE_EQ(plain.left[i], plain.right[i]);
        }
        if (pan == -1.0) {
            EXPECT_TRUE(std::all_of(plain.right.begin(), plain.right.end(), [](double x) { return x == 0.0f; }));
        }
    }
}

// Silence is decided at the first grid point without pulses or noises where the modes'
// energy has fallen below a millionth of the strike's amplitude.
TEST(VoiceRender, FallsSilentAtTheFirstQuietGridPoint) {
    rhombel_core::FlushDenormals ftz;
    Piece piece = bare();
    piece.modes = {plate(300, 0.05), plate(500, 0.03), plate(900, 0.02)};
    Sounding v(piece, FS, 1);
    const double a = 0.7;
    v.strike(hit_of(piece, a, 12.0));
    std::vector<double> l(32), r(32);
    bool saw_silence = false;
    for (int run = 0; run < 1000 && !saw_silence; ++run) {
        const bool pulses = !v.pushes.empty();
        double energy = 0;
        for (std::size_t k = 0; k < v.re.size(); ++k) energy += v.re[k] * v.re[k] + v.im[k] * v.im[k];
        std::fill(l.begin(), l.end(), 0.0f);
        v.render(l, r, FS);
        if (!pulses && std::sqrt(energy) < a * 1e-6) {
            EXPECT_TRUE(v.silent) << run;
            EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](double x) { return x == 0.0f; }));
            EXPECT_EQ(v.re, (std::vector<double>{0, 0, 0}));
            EXPECT_EQ(v.peak, 0.0);
            saw_silence = true;
        } else {
            ASSERT_FALSE(v.silent) << run;
        }
    }
    EXPECT_TRUE(saw_silence);
}

// A voice is faint, no longer heard, at the first quiet grid point where what its modes
// put out (each mode's energy times its output weight squared) has fallen below a
// millionth of the strike's amplitude; it rings on, the same as before, until its modes'
// energy has too, and a new strike makes it heard again.
TEST(VoiceRender, FallsFaintWhenWhatItPutsOutIsQuietAndRingsOnUntilSilent) {
    rhombel_core::FlushDenormals ftz;
    Piece piece = bare();
    // Weights far under 1: the modes hold much more energy than they put out.
    piece.modes = {plate(300, 0.05, 0.5, 0.01), plate(500, 0.03, 0.5, 0.02), plate(900, 0.02, 0.5, 0.005)};
    Sounding v(piece, FS, 1);
    const double a = 0.7;
    v.strike(hit_of(piece, a, 12.0));
    std::vector<double> l(32), r(32);
    int faint_at = -1, silent_at = -1;
    for (int run = 0; run < 1000 && silent_at < 0; ++run) {
        const bool pulses = !v.pushes.empty();
        double heard = 0;
        for (std::size_t k = 0; k < v.re.size(); ++k)
            heard += (v.re[k] * v.re[k] + v.im[k] * v.im[k]) * v.out[k] * v.out[k];
        std::fill(l.begin(), l.end(), 0.0);
        v.render(l, r, FS);
        if (v.silent) {
            silent_at = run;
            break;
        }
        const bool quiet = !pulses && std::sqrt(heard) < a * 1e-6;
        ASSERT_EQ(v.faint, quiet) << run;
        if (quiet && faint_at < 0) faint_at = run;
        // Faint, it still rings.
        if (v.faint) {
            ASSERT_TRUE(std::any_of(l.begin(), l.end(), [](double x) { return x != 0.0; })) << run;
        }
    }
    ASSERT_GT(faint_at, 0);
    EXPECT_GT(silent_at, faint_at + 10);
    EXPECT_FALSE(v.faint);

    // A strike on a faint voice makes it heard at once.
    Sounding w(piece, FS, 1);
    w.strike(hit_of(piece, a, 12.0));
    while (!w.faint) render(w, 32);
    w.strike(hit_of(piece, a, 12.0));
    EXPECT_FALSE(w.faint);
    EXPECT_FALSE(w.silent);
}

TEST(VoiceRender, PulsesKeepTheVoiceSoundingUntilTheyEnd) {
    Piece piece = bare();
    piece.modes = {plate(300, 0.05)};
    Sounding v(piece, FS, 1);
    Hit hit = hit_of(piece, 0.5, 200.0);
    hit.mode_amps = {0.0};  // pushes nothing, but its pulse still runs
    v.strike(std::move(hit));
    render(v, 192);
    EXPECT_FALSE(v.silent);
    EXPECT_EQ(v.pushes.size(), 1u);
    render(v, 32);  // the pulse ends inside this run
    EXPECT_TRUE(v.pushes.empty());
    EXPECT_FALSE(v.silent);
    render(v, 1);  // the next grid point finds it silent
    EXPECT_TRUE(v.silent);
}

// Modes far below a file's noise floor come to rest and are no longer stepped. Against a
// voice whose modes all ring to the end, through strikes that land inside a run (blocks of
// 1000 samples) while modes rest, one softened as a choke or a roll does: the sound
// differs only far under the floor and the voice falls silent on the same sample.
TEST(VoiceRender, RestingModesChangeNothingAudibleNorWhenTheVoiceFallsSilent) {
    rhombel_core::FlushDenormals ftz;
    struct Run {
        std::vector<double> left;
        std::size_t silent_at = 0;
        std::size_t most_resting = 0;
    };
    // Beside the slow modes, twenty that die away within 20 ms.
    Piece piece = busy_piece();
    for (int k = 0; k < 20; ++k) piece.modes.push_back(plate(3000 + 150 * k, 0.02));
    const auto play = [&piece](bool rest) {
        rest_modes_for_tests(rest);
        Sounding v(piece, FS, 5);
        Run run;
        std::uint64_t state = 9;
        const std::size_t block = 1000;
        for (std::size_t at = 0; at < 5 * static_cast<std::size_t>(FS); at += block) {
            if (at == 0 || at == 13'000) v.strike(piece.hit_at(at == 0 ? 120 : 70, 0, FS, state));
            if (at == 23'000) {
                // A softened strike: what rings is scaled before the new hit, as the kit does.
                v.wake();
                for (double& x : v.re) x *= 0.3;
                for (double& x : v.im) x *= 0.3;
                v.strike(piece.hit_at(40, 0, FS, state));
            }
            std::vector<double> l(block), r(block);
            v.render(l, r, FS);
            run.left.insert(run.left.end(), l.begin(), l.end());
            run.most_resting = std::max(run.most_resting, v.resting.count);
            if (v.silent && run.silent_at == 0) run.silent_at = at;
            if (v.silent) break;
        }
        rest_modes_for_tests(true);
        return run;
    };
    const Run stepped = play(false), rested = play(true);
    ASSERT_GT(stepped.silent_at, 23'000u);
    EXPECT_EQ(rested.silent_at, stepped.silent_at);
    ASSERT_EQ(rested.left.size(), stepped.left.size());
    double peak = 0, diff = 0;
    for (std::size_t i = 0; i < stepped.left.size(); ++i) {
        peak = std::max(peak, std::abs(stepped.left[i]));
        diff = std::max(diff, std::abs(stepped.left[i] - rested.left[i]));
    }
    EXPECT_EQ(stepped.most_resting, 0u);
    EXPECT_GE(rested.most_resting, 16u);
    EXPECT_LT(diff, 1e-7 * peak);
}

// Modes and dense bands come to rest only on the run grid: a voice rendered in calls of
// any length, ending inside runs or on their edges, gives the same samples to the bit.
TEST(VoiceRender, WhereRenderCallsEndChangesNothing) {
    rhombel_core::FlushDenormals ftz;
    Piece piece = busy_piece();
    piece.wires = 0;  // wires keep every band awake
    for (int k = 0; k < 20; ++k) piece.modes.push_back(plate(3000 + 150 * k, 0.02));
    piece.dense = {{2500, 0.05, 30}, {5000, 0.04, 40}, {3000, 0.05, 500}, {4000, 0.05, 600}};
    struct Played {
        std::vector<double> left, right;
        std::size_t most_resting = 0, fewest_bands = 0;
    };
    const auto play = [&piece](std::size_t call) {
        Sounding v(piece, FS, 5);
        std::uint64_t state = 9;
        v.strike(piece.hit_at(120, 0, FS, state));
        Played p;
        p.fewest_bands = v.bands.size();
        const std::size_t total = 2 * static_cast<std::size_t>(FS);
        for (std::size_t at = 0; at < total; at += call) {
            const std::size_t n = std::min(call, total - at);
            std::vector<double> l(n), r(n);
            v.render(l, r, FS);
            p.left.insert(p.left.end(), l.begin(), l.end());
            p.right.insert(p.right.end(), r.begin(), r.end());
            p.most_resting = std::max(p.most_resting, v.resting.count);
            p.fewest_bands = std::min(p.fewest_bands, v.quiet.awake);
        }
        return p;
    };
    const Played whole = play(1024);
    EXPECT_GE(whole.most_resting, 16u);
    EXPECT_LT(whole.fewest_bands, piece.dense.size());
    for (const std::size_t call : {std::size_t{RUN}, std::size_t{1000}, std::size_t{37}, std::size_t{5}}) {
        const Played split = play(call);
        EXPECT_TRUE(split.left == whole.left) << call;
        EXPECT_TRUE(split.right == whole.right) << call;
    }
}

// Dense bands whose output falls far below a file's noise floor rest and are no longer
// filtered. Beside a twin whose bands are all filtered to the end, in step run by run:
// a strike soon after the top bands came to rest finds them with the very filters the twin
// has (they take up every draw they missed); one after a long rest, within 1e-9 of them;
// the sound differs only far under the floor and the voice falls silent on the same sample.
TEST(VoiceRender, RestingBandsChangeNothingAudibleNorWhenTheVoiceFallsSilent) {
    rhombel_core::FlushDenormals ftz;
    Piece piece = busy_piece();
    piece.wires = 0;  // wires keep every band awake
    // Two bands that die away within 50 ms above two that ring on.
    piece.dense = {{2500, 0.05, 30}, {5000, 0.04, 40}, {3000, 0.05, 500}, {4000, 0.05, 600}};
    Sounding rested(piece, FS, 5), stepped(piece, FS, 5);
    const std::size_t count = rested.bands.size();
    ASSERT_EQ(count, 4u);
    ASSERT_NE(rested.quiet.reach[count - 1], Sounding::NO_REST);
    std::uint64_t state = 9;
    const auto strike = [&](double velocity) {
        std::uint64_t twin = state;
        rested.strike(piece.hit_at(velocity, 0, FS, state));
        stepped.strike(piece.hit_at(velocity, 0, FS, twin));
    };
    double peak = 0, diff = 0;
    std::size_t least_awake = count, strikes = 1, rested_silent = 0, stepped_silent = 0;
    std::optional<std::uint64_t> rest_began;
    strike(120);
    for (std::size_t at = 0; at < 4 * static_cast<std::size_t>(FS) && !(rested.silent && stepped.silent); at += RUN) {
        std::vector<double> rl(RUN), rr(RUN), sl(RUN), sr(RUN);
        rest_modes_for_tests(true);
        rested.render(rl, rr, FS);
        rest_modes_for_tests(false);
        stepped.render(sl, sr, FS);
        rest_modes_for_tests(true);
        for (std::size_t j = 0; j < RUN; ++j) {
            peak = std::max(peak, std::abs(sl[j]));
            diff = std::max(diff, std::abs(sl[j] - rl[j]));
        }
        if (rested.silent && rested_silent == 0) rested_silent = at;
        if (stepped.silent && stepped_silent == 0) stepped_silent = at;
        least_awake = std::min(least_awake, rested.quiet.awake);
        if (!rest_began && rested.quiet.awake < count) rest_began = rested.clock;
        if (!rest_began || strikes == 3) continue;
        const std::uint64_t resting = rested.clock - *rest_began;
        const bool soon = strikes == 1 && resting >= rested.quiet.reach[count - 1] / 2;
        const bool late = strikes == 2 && resting >= 4 * rested.quiet.reach[count - 2];
        if (!soon && !late) continue;
        ASSERT_LT(rested.quiet.awake, count);
        strike(soon ? 90 : 60);
        ++strikes;
        // The next render call wakes the resting bands before it filters anything.
        std::vector<double> rl1(1), rr1(1), sl1(1), sr1(1);
        rested.render(rl1, rr1, FS);
        rest_modes_for_tests(false);
        stepped.render(sl1, sr1, FS);
        rest_modes_for_tests(true);
        diff = std::max(diff, std::abs(sl1[0] - rl1[0]));
        EXPECT_EQ(rested.quiet.awake, count);
        for (std::size_t k = 0; k < count; ++k) {
            const Band* a[] = {&rested.bands[k].first, &rested.bands[k].second};
            const Band* b[] = {&stepped.bands[k].first, &stepped.bands[k].second};
            for (int s = 0; s < 2; ++s) {
                if (soon) {
                    EXPECT_EQ(a[s]->y1, b[s]->y1) << k;
                    EXPECT_EQ(a[s]->y2, b[s]->y2) << k;
                } else {
                    EXPECT_NEAR(a[s]->y1, b[s]->y1, 1e-9) << k;
                    EXPECT_NEAR(a[s]->y2, b[s]->y2, 1e-9) << k;
                }
            }
        }
        rest_began.reset();
    }
    rest_modes_for_tests(true);
    EXPECT_EQ(strikes, 3u);
    EXPECT_LE(least_awake, count - 2);
    ASSERT_GT(stepped_silent, 0u);
    EXPECT_EQ(rested_silent, stepped_silent);
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(diff, 1e-7 * peak);
}

// A fade multiplies each sample by the falling level; once it is below 1e-4 at the start
// of a run the voice resets and adds nothing more.
TEST(VoiceRender, FadeOutEndsInSilence) {
    Piece piece = bare();
    piece.modes = {plate(200, 5.0)};
    Sounding faded(piece, FS, 1), plain(piece, FS, 1);
    faded.strike(hit_of(piece, 0.5, 2.0));
    plain.strike(hit_of(piece, 0.5, 2.0));
    render(faded, 100, 100);
    render(plain, 100, 100);
    // The kit engine starts a fade-out.
    faded.fade = std::min(faded.fade, 0.9999);
    faded.fade_keep = std::exp(-6.907 / (0.005 * FS));
    faded.pushes.clear();
    faded.band_pushes.clear();

    std::vector<double> l(2000, 0.5f), r(2000, 0.5f);
    faded.render(l, r, FS);
    const Stereo ref = render(plain, 2000, 2000);
    std::size_t last = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i] != 0.5f) last = i;
    }
    // The voice's runs start where its clock (100 at the buffer's start) meets the
    // 32-sample grid: buffer samples 28, 60, 92, ... The first run that starts with the
    // fade below 1e-4 (-80 dB, about 320 samples at -60 dB per 240) adds nothing.
    std::size_t reset = 28;
    double level = 0.9999 * std::pow(faded.fade_keep, 28.0);
    while (level >= 1e-4) {
        reset += 32;
        level = 0.9999 * std::pow(faded.fade_keep, static_cast<double>(reset));
    }
    EXPECT_EQ(last + 1, reset);
    for (std::size_t i = 0; i < 200; ++i) {
        const double level = 0.9999 * std::pow(faded.fade_keep, static_cast<double>(i));
        EXPECT_NEAR(l[i] - 0.5f, ref.left[i] * level, 2e-7) << i;
    }
    EXPECT_TRUE(faded.silent);
    EXPECT_EQ(faded.fade, 1.0);
    EXPECT_EQ(faded.re[0], 0.0);
    EXPECT_TRUE(std::all_of(l.begin() + last + 1, l.end(), [](double x) { return x == 0.5f; }));
}

TEST(VoiceRender, WiresWaitForTheirOwnDriveButFollowSympathyAtOnce) {
    Piece piece = busy_piece();
    piece.click = 0;
    piece.dense.clear();
    {
        Sounding v(piece, FS, 4);
        v.strike(hit_of(piece, 0.5, 3.0));
        ASSERT_GT(v.wire_wait, 64u);
        render(v, v.wire_wait - 1);
        EXPECT_EQ(v.wire_env, 0.0);
        render(v, 40);
        EXPECT_GT(v.wire_env, 0.0);
        EXPECT_EQ(v.since_hit, v.wire_wait + 39);
    }
    {
        Sounding v(piece, FS, 4);
        // The kit engine wakes the snare for sympathy.
        v.sympathy = 0.3;
        v.silent = false;
        v.fade = 1;
        const Stereo s = render(v, 64);
        EXPECT_GT(v.wire_env, 0.0);
        EXPECT_NE(s.left[10], 0.0f);
        // No wires: sympathy alone leaves the voice quiet.
        Piece dry = piece;
        dry.wires = 0;
        Sounding w(dry, FS, 4);
        w.sympathy = 0.3;
        w.silent = false;
        const Stereo q = render(w, 64);
        EXPECT_TRUE(std::all_of(q.left.begin(), q.left.end(), [](double x) { return x == 0.0f; }));
    }
}

TEST(VoiceRender, BrushSweepSoundsWhileOnAndDiesAwayAfter) {
    rhombel_core::FlushDenormals ftz;
    Piece piece = bare(Kind::Snare);
    Sounding v(piece, FS, 8);
    // The kit engine starts a sweep.
    v.brush_in = 0.1;
    v.brush_clock = 0;
    v.silent = false;
    v.fade = 1;
    const Stereo on = render(v, 4800);
    EXPECT_EQ(v.brush_clock, 4800u);
    EXPECT_NE(v.wobble_to, 0.0);
    double energy = 0;
    for (double x : on.left) energy += x * x;
    EXPECT_GT(energy / 4800, 1e-5);
    v.brush_in = 0;
    render(v, 48000);
    EXPECT_TRUE(v.silent);
}

// Each noise of a piece rings out as its own T60 says.
struct Fall {
    const char* name;
    Piece piece;
    rhombel_core::drums::Hit hit;
    double t60;           // seconds for 60 dB
    double window;        // seconds averaged per level reading
    double tolerance_db;  // allowed distance from -60 dB at t60
};

std::vector<Fall> falls() {
    std::vector<Fall> rows;
    {
        Piece p = bare();
        p.modes = {plate(200, 0.5)};
        rows.push_back({"one mode", p, hit_of(p, 0.5), 0.5, 0.01, 0.3});
    }
    {
        Piece p = bare();
        p.modes = {membrane(100, 0.6, 0, 1, 2.4048), membrane(159, 0.35, 1, 1, 3.8317),
                   membrane(213, 0.25, 2, 1, 5.1356), membrane(229, 0.2, 0, 2, 5.5201)};
        Hit h = hit_of(p, 0.5);
        h.mode_amps = {1.0, 0.2, 0.1, 0.1};
        rows.push_back({"drum modes", p, h, 0.6, 0.02, 1.0});
    }
    {
        Piece p = bare(Kind::Crash);
        p.modes = plate_modes(203, 1.2, 3);
        rows.push_back({"plate modes", p, hit_of(p, 0.3), 1.2, 0.02, 1.0});
    }
    {
        Piece p = bare();
        p.dense = {{2000, 0.2, 6.907 / 0.4}, {4000, 0.2, 6.907 / 0.4}};
        rows.push_back({"dense bands", p, hit_of(p, 0.5), 0.4, 0.02, 1.5});
    }
    {
        Piece p = bare(Kind::HiHatOpen);
        p.rattle = 0.5;
        p.rattle_t60 = 0.3;
        rows.push_back({"rattle", p, hit_of(p, 0.5), 0.3, 0.02, 1.5});
    }
    {
        Piece p = bare(Kind::Ride);
        p.click_t60 = 0.2;
        p.click_steep = false;
        rows.push_back({"click", p, hit_of(p, 0.5, 2.0, 1.0), 0.2, 0.01, 1.5});
    }
    return rows;
}

double rms(const std::vector<double>& x, std::size_t from, std::size_t n) {
    double e = 0;
    for (std::size_t i = from; i < from + n; ++i) e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / static_cast<double>(n));
}

TEST(VoiceRender, StruckPiecesFallSixtyDecibelsInTheirTime) {
    rhombel_core::FlushDenormals ftz;
    for (const Fall& row : falls()) {
        SCOPED_TRACE(row.name);
        Sounding v(row.piece, FS, 21);
        v.strike(row.hit);
        const std::size_t w = static_cast<std::size_t>(row.window * FS);
        const std::size_t at = static_cast<std::size_t>(row.t60 * FS);
        const Stereo s = render(v, at + w);
        // Level readings start after the rise of the strike (and the click's rise).
        const std::size_t start = 64;
        const double first = rms(s.left, start, w);
        const double later = rms(s.left, start + at - w, w);
        const double fall_db = 20 * std::log10(later / first);
        EXPECT_NEAR(fall_db, -60.0 * (at - w) / at, row.tolerance_db);
    }
}

// A designed piece, struck hard, falls 60 dB below its first 20 ms within the longest
// decay time among its modes and bands, and not much sooner than the table says (a
// piece whose strongest modes ring for a fraction of the longest falls sooner).
TEST(VoiceRender, DesignedPiecesFallSixtyDecibelsWithinTheirTime) {
    rhombel_core::FlushDenormals ftz;
    struct Row {
        Kind kind;
        double earliest;  // fraction of the longest decay time
    };
    const Row rows[] = {
        {Kind::Kick, 0.3},   {Kind::Snare, 0.25}, {Kind::HiHatClosed, 0.4}, {Kind::Tom1, 0.85},
        {Kind::Tom2, 0.85},  {Kind::Tom3, 0.85},  {Kind::HiHatOpen, 0.35},  {Kind::HiHatPedal, 0.4},
        {Kind::Ride, 0.3},   {Kind::Crash, 0.45}, {Kind::Crash2, 0.45},     {Kind::China, 0.35},
        {Kind::Splash, 0.5},
    };
    const double fs = 22050;
    const rhombel_core::drums::PieceSettings settings;
    for (const Row& row : rows) {
        SCOPED_TRACE(rhombel_core::drums::name(row.kind));
        const Piece piece = rhombel_core::drums::design_piece(settings, fs, 42, row.kind);
        double longest = 0;
        for (const Mode& m : piece.modes) longest = std::max(longest, 6.907 / m.decay);
        for (const Dense& d : piece.dense) longest = std::max(longest, 6.907 / d.decay);

        std::uint64_t state = 5;
        Sounding v(piece, fs, 7);
        v.strike(piece.hit_at(127, 0, fs, state));
        const std::size_t w = static_cast<std::size_t>(0.02 * fs);
        const std::size_t limit = static_cast<std::size_t>(longest * fs) + w;
        std::vector<double> l(limit + 64), r(limit + 64);
        // Level readings in 20 ms windows every 10 ms, after the strike's rise.
        std::size_t rendered = 0;
        double first = -1;
        double fell_at = -1;
        for (std::size_t at = 64; at + w <= l.size(); at += w / 2) {
            while (rendered < at + w) {
                const std::size_t n = std::min<std::size_t>(1024, l.size() - rendered);
                v.render(std::span(l).subspan(rendered, n), std::span(r).subspan(rendered, n), fs);
                rendered += n;
            }
            const double level = rms(l, at, w);
            if (first < 0) first = level;
            if (20 * std::log10(level / first) <= -60) {
                fell_at = static_cast<double>(at - 64) / fs;
                break;
            }
        }
        ASSERT_GT(fell_at, 0.0) << "still above -60 dB after " << longest << " s";
        EXPECT_LE(fell_at, longest);
        EXPECT_GE(fell_at, row.earliest * longest) << "fell 60 dB in " << fell_at << " s of " << longest;
    }
}

// The modes' turns take their cosine and sine from cos_sin: within an ulp of the library's
// over the whole range of turns, at the quadrants' edges, at zero and either side of it;
// next to a zero of the result, within 1e-25 (what pi/2 in two parts leaves out).
TEST(ModeTurn, CosSinIsWithinAnUlpOfTheLibrary) {
    const auto close = [](double got, double want) {
        const auto x = std::bit_cast<std::int64_t>(got), y = std::bit_cast<std::int64_t>(want);
        return (x > y ? x - y : y - x) <= 1 || std::fabs(got - want) <= 1e-25;
    };
    std::vector<double> angles = {0.0, 1e-300, 1e-9, -1e-9, 3.078760800517997, -3.078760800517997, 3.2, -3.2};
    for (int q = 1; q <= 4; ++q) {
        const double edge = q * std::numbers::pi / 4;
        for (double a : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 4.0)}) {
            angles.push_back(a);
            angles.push_back(-a);
        }
    }
    rhombel_core::SplitMix64 rng(3);
    for (int i = 0; i < 200000; ++i) angles.push_back(6.4 * rng.next_f64() - 3.2);
    for (const double a : angles) {
        const auto [c, s] = cos_sin(a);
        ASSERT_TRUE(close(c, std::cos(a))) << "cos " << a << ": " << c << " against " << std::cos(a);
        ASSERT_TRUE(close(s, std::sin(a))) << "sin " << a << ": " << s << " against " << std::sin(a);
    }
}

// The turns kernels agree bit for bit with each other and with cos_sin, over random
// frequencies, the quadrants' edges, zero and negative ones, those above the cap (and
// a NaN, capped too) and a zero decay, in every lane and in a part of four left over;
// 1 / out beside each turn stays untouched.
TEST(ModeTurn, TurnKernelsAgreeBitForBit) {
    if (!processor_has_avx2()) GTEST_SKIP() << "processor without AVX2";
    std::vector<rhombel_core::drums::Mode> modes;
    std::vector<double> keep;
    const auto add = [&](double hz, double kept) {
        rhombel_core::drums::Mode mode;
        mode.hz = hz;
        modes.push_back(mode);
        keep.push_back(kept);
    };
    for (int q = 0; q <= 4; ++q) {
        const double edge = q * FS / 8;
        for (double hz : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, FS)}) add(hz, 0.9999);
    }
    for (double hz : {0.0, -0.0, -440.0, 1e-300, 0.01, 23520.0, 23600.0, 40000.0, std::nan("")}) add(hz, 0.9995);
    add(1000, 0.0);
    rhombel_core::SplitMix64 rng(11);
    for (int i = 0; i < 4000; ++i) add(24000 * rng.next_f64(), 1 - 1e-3 * rng.next_f64());
    const std::pair<double, double> untouched{-7.0, 0.125};
    const auto agree = [&](std::size_t from, std::size_t count, double factor) {
        std::vector<std::pair<double, double>> turn_wide(count), turn_plain(count);
        std::vector<std::pair<double, double>> inverse_wide(count, untouched), inverse_plain(count, untouched);
        const std::span<const rhombel_core::drums::Mode> some(modes.data() + from, count);
        const std::span<const double> kept(keep.data() + from, count);
        turns_avx2({some, kept, turn_wide, inverse_wide}, factor, FS);
        turns_portable({some, kept, turn_plain, inverse_plain}, factor, FS);
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        for (std::size_t k = 0; k < count; ++k) {
            SCOPED_TRACE(testing::Message()
                         << "factor " << factor << ", " << some[k].hz << " Hz, " << count << " modes");
            ASSERT_EQ(bits(turn_wide[k].first), bits(turn_plain[k].first));
            ASSERT_EQ(bits(turn_wide[k].second), bits(turn_plain[k].second));
            ASSERT_EQ(bits(inverse_wide[k].first), bits(inverse_plain[k].first));
            ASSERT_EQ(inverse_wide[k].second, untouched.second);
            ASSERT_EQ(inverse_plain[k].second, untouched.second);
        }
    };
    for (const double factor : {1.0, 1.0031, 0.97}) {
        agree(0, modes.size(), factor);
        // Every one of the chosen modes in every lane, and in a part of four left over.
        for (std::size_t from = 0; from < 32; ++from) {
            for (std::size_t count = 0; count <= 7; ++count) agree(from, count, factor);
        }
    }
    // The plain twin is cos_sin's: one mode of 6 kHz at 48 kHz turns by pi/4.
    std::vector<std::pair<double, double>> turn(1), inverse(1);
    add(6000, 1.0);
    turns_portable({std::span(modes).last(1), std::span(keep).last(1), turn, inverse}, 1.0, FS);
    EXPECT_EQ(turn[0], cos_sin(std::numbers::pi / 4));
    EXPECT_EQ(inverse[0].first, 1 / turn[0].second);
}

// Modes for the kernels: random turns and weights, and where `mix` asks for them, modes
// set apart (every fifth by its turn: of zero angle, of an angle too small to divide by,
// or zero; every third by its weight: zero or too small to invert) and modes at the
// turn's cap. Kept as the voice keeps them: in the recurrence form, filled up to a
// multiple of four with zero modes, the phasors of the modes set apart beside.
struct KernelModes {
    std::vector<double> re, im, out;
    std::vector<std::pair<double, double>> turn;
    std::vector<double> c, s, inv_s, inv_out, next, now, a, b;

    void push(double r, double i, std::pair<double, double> t, double o) {
        const std::size_t n = re.size();
        for (auto* list : {&re, &im, &out, &c, &s, &inv_s, &inv_out, &next, &now, &a, &b}) list->resize(n + 1, 0.0);
        out[n] = o;
        turn.push_back(t);
        std::tie(c[n], s[n]) = t;
        std::tie(inv_s[n], inv_out[n]) = divisors(t, o);
        const bool apart = set_apart(inv_s[n], inv_out[n]);
        std::tie(a[n], b[n]) = recurrence(t, apart);
        if (apart) {
            re[n] = r;
            im[n] = i;
        } else {
            std::tie(next[n], now[n]) = take_in(r, i, c[n], s[n], o);
        }
    }
    // The states filled up with zero modes to a multiple of `lanes`.
    void fill_up(std::size_t lanes = 4) {
        while (next.size() % lanes != 0) {
            for (auto* list : {&next, &now, &a, &b}) list->push_back(0.0);
        }
    }
    [[nodiscard]] std::size_t count() const { return re.size(); }
    [[nodiscard]] Modes states() { return {next, now, a, b}; }
    [[nodiscard]] Apart apart() { return {re, im, c, s, out, inv_s, inv_out}; }
    // Mode q's phasor now.
    [[nodiscard]] std::pair<double, double> phasor(std::size_t q) const {
        if (set_apart(inv_s[q], inv_out[q])) return {re[q], im[q]};
        return give_back(next[q], now[q], c[q], inv_s[q], inv_out[q]);
    }
};
// The wide kernels this processor has, each with how many modes it takes at a time.
struct WideKernel {
    const char* name;
    void (*step)(const Modes&, std::span<double>) noexcept;
    std::size_t lanes;
};
std::vector<WideKernel> wide_kernels() {
    std::vector<WideKernel> kernels;
    if (processor_has_avx2()) kernels.push_back({"avx2", &eights_avx2, 4});
    if (processor_has_avx2() && cpu::has_avx512dq()) kernels.push_back({"avx512", &eights_avx512, AVX512_LANES});
    return kernels;
}

enum class Mix { RINGING, APART, AT_THE_CAP };
KernelModes kernel_modes(std::size_t count, Mix mix, rhombel_core::SplitMix64& rng) {
    KernelModes k;
    for (std::size_t q = 0; q < count; ++q) {
        const double re = rng.next_f64() - 0.5, im = rng.next_f64() - 0.5;
        double out = rng.next_f64();
        double theta = 0.001 + rng.next_f64() * 3;
        const double keep = 0.9999 + 0.0001 * rng.next_f64();
        std::pair<double, double> turn{std::cos(theta) * keep, std::sin(theta) * keep};
        if (mix == Mix::APART) {
            if (q % 5 == 1) turn = {keep, 0.0};
            if (q % 5 == 3) turn = {std::cos(1e-5) * keep, std::sin(1e-5) * keep};
            if (q % 10 == 8) turn = {0.0, 0.0};
            if (q % 3 == 0) out = q % 2 == 0 ? 0.0 : 1e-200;
        }
        if (mix == Mix::AT_THE_CAP && q % 2 == 0) {
            theta = 3.078760800517997;  // 0.98 pi, where the voice caps its turns
            turn = {std::cos(theta) * keep, std::sin(theta) * keep};
        }
        k.push(re, im, turn, out);
    }
    k.fill_up();
    return k;
}

TEST(EightsKernel, DivisorsSetApartTheModesTheRecurrenceCannotTake) {
    struct Case {
        std::pair<double, double> turn;
        double out;
        bool by_turn, by_weight;
    } cases[] = {
        {{0.6, 0.8}, 0.5, false, false},       // an ordinary mode
        {{-0.99, -0.06}, -2.0, false, false},  // near the cap, a negative weight
        {{1.0, 0.0}, 1.0, true, false},        // zero angle
        {{0.0, 0.0}, 1.0, true, false},        // nothing left of the turn
        {{1.0, 9e-4}, 1.0, true, false},       // too small an angle to divide by
        {{1.0, 1.1e-3}, 1.0, false, false},    // just large enough
        {{0.6, 0.8}, 0.0, false, true},        // no output
        {{0.6, 0.8}, 1e-151, false, true},     // too little to invert
        {{0.6, 0.8}, -1e-150, false, false},   // just enough
        {{1.0, 0.0}, 0.0, true, true},         // both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.turn.first << ", " << c.turn.second << ", out " << c.out);
        const auto [inv_s, inv_out] = divisors(c.turn, c.out);
        EXPECT_EQ(inv_s == 0, c.by_turn);
        EXPECT_EQ(inv_out == 0, c.by_weight);
        EXPECT_EQ(inv_s, c.by_turn ? 0.0 : 1 / c.turn.second);
        EXPECT_EQ(inv_out, c.by_weight ? 0.0 : 1 / c.out);
        const bool apart = set_apart(inv_s, inv_out);
        EXPECT_EQ(apart, c.by_turn || c.by_weight);
        // A mode set apart has a recurrence that keeps a zero state at zero.
        const auto [a, b] = recurrence(c.turn, apart);
        EXPECT_EQ(a == 0 && b == 0, apart);
    }
}

// A phasor taken into the recurrence form and given back at once comes back within
// rounding: its real part within what the division by s leaves, its imaginary part as it was.
TEST(EightsKernel, TakingInAndGivingBackKeepThePhasor) {
    rhombel_core::SplitMix64 rng(5);
    for (int t = 0; t < 2000; ++t) {
        const double theta = 0.002 + 3.07 * rng.next_f64();
        const double keep = 0.999 + 0.001 * rng.next_f64();
        const double c = std::cos(theta) * keep, s = std::sin(theta) * keep;
        const double out = (rng.next_f64() < 0.5 ? -1 : 1) * (0.01 + rng.next_f64());
        const double r = rng.next_f64() - 0.5, i = rng.next_f64() - 0.5;
        const auto [next, now] = take_in(r, i, c, s, out);
        const auto [back_r, back_i] = give_back(next, now, c, 1 / s, 1 / out);
        ASSERT_NEAR(back_r, r, 1e-13 / std::fabs(s)) << theta;
        ASSERT_NEAR(back_i, i, 1e-15) << theta;
    }
}

// Every count of a last, partial group (and whole groups around it), run lengths around
// the two-sample turns and the 32-sample stretches, the mixes of modes, and a long ring
// of many calls whose states must still agree to the bit.
TEST(EightsKernel, EveryPathLeavesTheStatesBitForBitTheSame) {
    if (!processor_has_avx2()) GTEST_SKIP() << "processor without AVX2";
    rhombel_core::SplitMix64 rng(17);
    std::vector<std::size_t> counts;
    for (std::size_t c = 1; c <= 50; ++c) counts.push_back(c);
    counts.push_back(64);
    counts.push_back(97);
    const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
    };
    // States of the zero modes a wider kernel's lanes add stay zero.
    const auto filled = [](std::vector<double> x, std::size_t size) {
        x.resize(size, 0.0);
        return x;
    };
    for (const Mix mix : {Mix::RINGING, Mix::APART, Mix::AT_THE_CAP}) {
        for (const std::size_t count : counts) {
            for (const std::size_t m : {1u, 2u, 3u, 7u, 31u, 32u, 40u, 65u}) {
                SCOPED_TRACE(::testing::Message()
                             << "mix " << static_cast<int>(mix) << ", " << count << " modes, " << m << " samples");
                const KernelModes k = kernel_modes(count, mix, rng);
                KernelModes k2 = k;
                std::vector<double> block2(m, 0.25);
                eights_portable(k2.states(), block2);
                for (const WideKernel& kernel : wide_kernels()) {
                    SCOPED_TRACE(kernel.name);
                    KernelModes k1 = k;
                    k1.fill_up(kernel.lanes);
                    std::vector<double> block(m, 0.25);
                    kernel.step(k1.states(), block);
                    ASSERT_TRUE(same(k1.next, filled(k2.next, k1.next.size())));
                    ASSERT_TRUE(same(k1.now, filled(k2.now, k1.now.size())));
                    for (std::size_t j = 0; j < m; ++j) ASSERT_NEAR(block[j], block2[j], 1e-12);
                }
            }
        }
    }
    for (const WideKernel& kernel : wide_kernels()) {
        for (const Mix mix : {Mix::RINGING, Mix::APART, Mix::AT_THE_CAP}) {
            SCOPED_TRACE(::testing::Message() << kernel.name << ", long ring, mix " << static_cast<int>(mix));
            KernelModes k = kernel_modes(61, mix, rng);
            KernelModes k2 = k;
            k.fill_up(kernel.lanes);
            std::vector<double> block(32), block2(32);
            for (int call = 0; call < 3000; ++call) {
                const std::size_t m = call % 7 == 3 ? 5 : 32;  // a few runs cut short, as blocks cut them
                kernel.step(k.states(), std::span(block).first(m));
                turn_apart(k.apart(), std::span(block).first(m));
                eights_portable(k2.states(), std::span(block2).first(m));
                turn_apart(k2.apart(), std::span(block2).first(m));
            }
            EXPECT_TRUE(same(k.next, filled(k2.next, k.next.size())));
            EXPECT_TRUE(same(k.now, filled(k2.now, k.now.size())));
            EXPECT_TRUE(same(k.re, k2.re));
            EXPECT_TRUE(same(k.im, k2.im));
        }
    }
}

// The kernels against the phasors stepped by their rotation, one product at a time, over
// ten seconds of 32-sample runs with the modes kept in their recurrence form throughout,
// as the voice keeps them: 120 modes from 20 Hz to the turn's cap, slow and quick decays,
// modes set apart among them, summed to about full scale at the start. The difference
// stays far below the noise floor of a 24-bit file, and so do the phasors given back.
TEST(EightsKernel, RingLikeThePhasorsFarBelowTheNoiseFloor) {
    rhombel_core::FlushDenormals guard;
    rhombel_core::SplitMix64 rng(23);
    constexpr std::size_t COUNT = 120;
    KernelModes k;
    for (std::size_t q = 0; q < COUNT; ++q) {
        const double hz = 20 * std::pow(1100.0, rng.next_f64());
        const double theta = std::fmin(hz * 2 * std::numbers::pi / FS, 3.078760800517997);
        const double t60 = 0.2 + 8 * rng.next_f64();
        const double keep = std::exp(-6.907755278982137 / (t60 * FS));
        double out = 2 * rng.next_f64() - 1;
        std::pair<double, double> turn{std::cos(theta) * keep, std::sin(theta) * keep};
        if (q % 40 == 7) turn = {keep, 0.0};
        if (q % 40 == 9) out = 0;
        const double phase = 2 * std::numbers::pi * rng.next_f64();
        const double amp = 0.05 * rng.next_f64();
        k.push(amp * std::cos(phase), amp * std::sin(phase), turn, out);
    }
    k.fill_up();
    std::vector<double> start_re(COUNT), start_im(COUNT);
    for (std::size_t q = 0; q < COUNT; ++q) std::tie(start_re[q], start_im[q]) = k.phasor(q);
    std::vector<WideKernel> kernels = wide_kernels();
    kernels.push_back({"portable", &eights_portable, 4});
    for (const WideKernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        KernelModes ring = k;
        ring.fill_up(kernel.lanes);
        std::vector<double> want_re = start_re, want_im = start_im;
        double worst = 0, loudest = 0;
        std::vector<double> block(32);
        for (std::size_t run = 0; run < 10 * 48000 / 32; ++run) {
            std::fill(block.begin(), block.end(), 0.0);
            kernel.step(ring.states(), block);
            turn_apart(ring.apart(), block);
            for (std::size_t j = 0; j < 32; ++j) {
                double want = 0;
                for (std::size_t q = 0; q < COUNT; ++q) {
                    const auto [c, s] = k.turn[q];
                    const double r = c * want_re[q] - s * want_im[q];
                    const double i = s * want_re[q] + c * want_im[q];
                    want_re[q] = r;
                    want_im[q] = i;
                    want += k.out[q] * i;
                }
                worst = std::max(worst, std::fabs(block[j] - want));
                loudest = std::max(loudest, std::fabs(want));
            }
        }
        EXPECT_GT(loudest, 0.3);
        // Under -100 dB full scale as promised, and under -200 dB as the arithmetic gives
        // (about -220 dB): more would be a fault in the recurrence, not rounding.
        EXPECT_LT(worst, 1e-5);
        EXPECT_LT(worst, 1e-10);
        for (std::size_t q = 0; q < COUNT; ++q) {
            const auto [r, i] = ring.phasor(q);
            EXPECT_NEAR(r, want_re[q], 1e-12) << q;
            EXPECT_NEAR(i, want_im[q], 1e-12) << q;
        }
        RecordProperty(std::string(kernel.name) + "_peak_difference_dbfs",
                       std::to_string(20 * std::log10(std::max(worst, 1e-300))));
    }
}

TEST(EightsKernel, VoiceStatesMatchOnEitherPath) {
    if (!processor_has_avx2()) GTEST_SKIP() << "processor without AVX2";
    const auto play = [](bool avx2) {
        ForceKernel force(avx2);
        Piece piece = busy_piece();
        Sounding v(piece, FS, 12);
        std::vector<std::vector<double>> states;
        Stereo all{{}, {}};
        for (int i = 0; i < 6; ++i) {
            if (i % 2 == 0) v.strike(hit_of(piece, 0.3 + 0.1 * i, 6.5, 0.2));
            const Stereo s = render(v, 1024);
            all.left.insert(all.left.end(), s.left.begin(), s.left.end());
            states.push_back(v.re);
            states.push_back(v.im);
        }
        return std::pair{states, all};
    };
    const auto [wide, wide_sound] = play(true);
    const auto [portable, portable_sound] = play(false);
    ASSERT_EQ(wide.size(), portable.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        ASSERT_EQ(wide[i].size(), portable[i].size());
        EXPECT_EQ(std::memcmp(wide[i].data(), portable[i].data(), wide[i].size() * sizeof(double)), 0) << "state " << i;
    }
    for (std::size_t i = 0; i < wide_sound.left.size(); ++i) {
        ASSERT_NEAR(wide_sound.left[i], portable_sound.left[i], 1e-6) << i;
    }
}

// The noise kernels against the scalar arithmetic they stand for, bit for bit: each band
// stepped as Third::step, the generator's values as draw(), the sums in the voice's order.
// Band counts around the four- and eight-wide groups and run lengths around the four-sample turns.
TEST(BandKernels, EveryPathEqualsTheScalarArithmeticBitForBit) {
    if (!processor_has_avx2()) GTEST_SKIP() << "processor without AVX2";
    rhombel_core::SplitMix64 rng(5);
    using Rows = void (*)(const BandRows&, const double*, double*, std::size_t) noexcept;
    std::vector<std::pair<const char*, Rows>> paths = {{"avx2", &band_rows_avx2}, {"portable", &band_rows_portable}};
    if (rhombel_core::cpu::has_avx512dq()) paths.emplace_back("avx512", &band_rows_avx512);
    for (std::size_t count : {1u, 4u, 5u, 8u, 13u, 21u, 27u, 31u}) {
        for (std::size_t m : {1u, 3u, 4u, 7u, 32u}) {
            SCOPED_TRACE(::testing::Message() << count << " bands, " << m << " samples");
            const std::size_t stride = (count + 3) / 4 * 4;
            std::vector<Third> thirds;
            for (std::size_t k = 0; k < count; ++k) {
                Third t = Third::wide(200 + 15000 * rng.next_f64(), 4.318, FS);
                for (Band* b : {&t.first, &t.second}) {
                    b->x1 = rng.next_f64() - 0.5;
                    b->x2 = rng.next_f64() - 0.5;
                    b->y1 = rng.next_f64() - 0.5;
                    b->y2 = rng.next_f64() - 0.5;
                }
                thirds.push_back(t);
            }
            std::vector<double> in(BAND_RUN * stride);
            for (double& x : in) x = 2 * rng.next_f64() - 1;

            std::vector<double> want(stride * BAND_RUN, 0.0);
            std::vector<Third> stepped = thirds;
            for (std::size_t k = 0; k < count; ++k) {
                for (std::size_t j = 0; j < m; ++j) want[k * BAND_RUN + j] = stepped[k].step(in[j * stride + k]);
            }
            for (const auto& [name, band_rows] : paths) {
                SCOPED_TRACE(name);
                std::vector<double> storage(BandRows::FIELDS * stride, 0.0);
                const BandRows rows{storage.data(), stride};
                for (std::size_t k = 0; k < count; ++k) rows.load(k, thirds[k]);
                std::vector<double> out(stride * BAND_RUN, 0.0);
                band_rows(rows, in.data(), out.data(), m);
                for (std::size_t k = 0; k < count; ++k) {
                    for (std::size_t j = 0; j < m; ++j) {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[k * BAND_RUN + j]),
                                  std::bit_cast<std::uint64_t>(want[k * BAND_RUN + j]))
                            << "band " << k << ", sample " << j;
                    }
                    Third back = thirds[k];
                    rows.store(k, back);
                    // Bit for bit, padding and all: both were copied from the same states.
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    EXPECT_EQ(std::memcmp(&back, &stepped[k], sizeof(Third)), 0) << "state of band " << k;
                }
            }
        }
    }

    // The generator's values, also across the state's wrap-around, for rows that start
    // at other draws (a click's or brush's draws between them) and a row's tail.
    for (const std::uint64_t state :
         {std::uint64_t{0}, std::uint64_t{17}, ~std::uint64_t{0} - 5 * rhombel_core::SplitMix64::GAMMA}) {
        for (const std::size_t stride : {4u, 12u, 32u, 36u}) {
            const std::vector<std::uint64_t> first = {0, stride, 2 * stride + 3, 3 * stride + 40};
            std::vector<double> want(first.size() * stride);
            for (std::size_t j = 0; j < first.size(); ++j) {
                rhombel_core::SplitMix64 generator(state);
                for (std::uint64_t i = 0; i < first[j]; ++i) (void)generator.next_u64();
                for (std::size_t i = 0; i < stride; ++i) want[j * stride + i] = 2 * generator.next_f64() - 1;
            }
            std::vector<double> wide(want.size()), portable(want.size()), wider(want.size());
            draws_avx2(state, first.data(), first.size(), wide.data(), stride);
            draws_portable(state, first.data(), first.size(), portable.data(), stride);
            EXPECT_EQ(std::memcmp(wide.data(), want.data(), want.size() * sizeof(double)), 0) << state << " " << stride;
            EXPECT_EQ(std::memcmp(portable.data(), want.data(), want.size() * sizeof(double)), 0)
                << state << " " << stride;
            if (rhombel_core::cpu::has_avx512dq()) {
                draws_avx512(state, first.data(), first.size(), wider.data(), stride);
                EXPECT_EQ(std::memcmp(wider.data(), want.data(), want.size() * sizeof(double)), 0)
                    << state << " " << stride;
            }
        }
    }

    // The sums: dense bands only, wires only, both, and wires with no band of their own.
    struct SumCase {
        std::size_t dense, wires;
        bool has_wires;
    };
    for (const SumCase c : {SumCase{3, 0, false}, SumCase{0, 11, true}, SumCase{20, 11, true}, SumCase{2, 0, true}}) {
        for (std::size_t m : {1u, 5u, 32u}) {
            SCOPED_TRACE(::testing::Message() << c.dense << " dense, " << c.wires << " wires, " << m << " samples");
            const auto values = [&](std::size_t n) {
                std::vector<double> v(n);
                for (double& x : v) x = rng.next_f64() - 0.5;
                return v;
            };
            const std::vector<double> block = values(BAND_RUN), wire_level = values(BAND_RUN);
            const std::vector<double> out = values((c.dense + c.wires) * BAND_RUN), level = values(c.dense * BAND_RUN);
            const std::vector<double> amp = values(c.wires);
            const BandSums sums{block.data(), out.data(),  level.data(),      c.dense, amp.data(),
                                c.wires,      c.has_wires, wire_level.data(), 0.37};
            std::vector<double> wide(BAND_RUN), portable(BAND_RUN);
            band_sums_avx2(sums, wide.data(), m);
            band_sums_portable(sums, portable.data(), m);
            for (std::size_t j = 0; j < m; ++j) {
                double x = block[j];
                for (std::size_t k = 0; k < c.dense; ++k) x += out[k * BAND_RUN + j] * level[k * BAND_RUN + j];
                if (c.has_wires) {
                    double buzz = 0;
                    for (std::size_t w = 0; w < c.wires; ++w) buzz += amp[w] * out[(c.dense + w) * BAND_RUN + j];
                    x += wire_level[j] * buzz * 0.37;
                }
                EXPECT_EQ(std::bit_cast<std::uint64_t>(wide[j]), std::bit_cast<std::uint64_t>(x)) << j;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(portable[j]), std::bit_cast<std::uint64_t>(x)) << j;
            }
        }
    }
}

// The dense bands' decay: both kernels give each band's level at every sample of the run
// and at its end as the plain chain of products does, bit for bit, for band counts around
// the vectors and their groups and run lengths around the kernel's four samples; no row
// past the bands is written.
TEST(BandKernels, DecayEqualsTheChainOfProductsBitForBit) {
    if (!processor_has_avx2()) GTEST_SKIP() << "processor without AVX2";
    rhombel_core::SplitMix64 rng(17);
    for (const std::size_t bands : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 20, 23, 24, 25, 29, 37, 52}) {
        for (const std::size_t m : {1, 2, 3, 4, 5, 7, 8, 29, 31, 32}) {
            std::vector<double> start(bands), keep(bands);
            for (std::size_t k = 0; k < bands; ++k) {
                start[k] = 2 * rng.next_f64();
                keep[k] = 1 - 1e-2 * rng.next_f64();
            }
            constexpr double UNWRITTEN = -3;
            for (int path = 0; path < 2; ++path) {
                SCOPED_TRACE(testing::Message()
                             << (path == 0 ? "avx2" : "portable") << ", " << bands << " bands, m " << m);
                std::vector<double> level = start, rows((bands + 1) * BAND_RUN, UNWRITTEN);
                if (path == 0) {
                    decay_avx2(level.data(), keep.data(), rows.data(), bands, m);
                } else {
                    decay_portable(level.data(), keep.data(), rows.data(), bands, m);
                }
                for (std::size_t k = 0; k < bands; ++k) {
                    double l = start[k];
                    for (std::size_t j = 0; j < m; ++j) {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(rows[k * BAND_RUN + j]), std::bit_cast<std::uint64_t>(l))
                            << "band " << k << ", sample " << j;
                        l *= keep[k];
                    }
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(level[k]), std::bit_cast<std::uint64_t>(l)) << "band " << k;
                }
                for (std::size_t j = 0; j < BAND_RUN; ++j) ASSERT_EQ(rows[bands * BAND_RUN + j], UNWRITTEN);
            }
        }
    }
}

// A voice of noises only (no modes, so nothing is summed in another order) sounds the same
// on either path, bit for bit, with the click, brush, scrape and rattle drawing between
// the bands' draws and a fade at the end, in blocks that cut the runs.
TEST(BandKernels, NoiseVoiceIsTheSameOnEitherPath) {
    if (!processor_has_avx2()) GTEST_SKIP() << "processor without AVX2";
    rhombel_core::FlushDenormals ftz;
    const auto play = [](bool avx2) {
        ForceKernel force(avx2);
        Piece piece = bare(Kind::Snare);
        piece.dense = {{700, 0.05, 30}, {2500, 0.05, 30}, {5000, 0.04, 40}, {6300, 0.04, 40}, {10000, 0.03, 50}};
        piece.wires = 0.284;
        piece.click = 0.2;
        piece.click_hz = 1000;
        Sounding v(piece, FS, 21);
        v.strike(hit_of(piece, 0.5, 6.5, 0.3));
        v.sympathy = 0.3;
        Stereo all = render(v, 3000, 37);
        v.scrape_level = 0.2;
        v.rattle_level = 0.1;
        v.brush_in = 0.1;
        v.brush_clock = 0;
        const Stereo more = render(v, 3000, 1000);
        all.left.insert(all.left.end(), more.left.begin(), more.left.end());
        v.brush_in = 0;
        v.fade = 0.5;
        v.fade_keep = 0.999;
        const Stereo last = render(v, 500, 64);
        all.left.insert(all.left.end(), last.left.begin(), last.left.end());
        return std::pair{all.left, v.noise};
    };
    const auto [wide, wide_noise] = play(true);
    const auto [portable, portable_noise] = play(false);
    EXPECT_EQ(wide_noise, portable_noise);
    ASSERT_EQ(wide.size(), portable.size());
    EXPECT_EQ(std::memcmp(wide.data(), portable.data(), wide.size() * sizeof(double)), 0);
    double energy = 0;
    for (double x : wide) energy += x * x;
    EXPECT_GT(energy, 0.0);
}

}  // namespace
