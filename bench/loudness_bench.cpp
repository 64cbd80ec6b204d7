// Cost of finishing a 3-minute stereo render at 48 kHz: loudness, true peak, the limiter,
// the whole loudness search and the FLAC file. "audio_x" is seconds of audio per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "rhombel/files/write_flac.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/loudness/limiter.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/rng.hpp"

namespace {

using namespace rhombel_core::loudness;
constexpr double RATE = 48000;
constexpr double SECONDS = 180;

// Drum-like music: a low-passed noise burst with a fast decay every eighth note at
// 120 bpm, a harder one on every beat, over a quiet bass tone. Built once.
const rhombel_core::render::Rendered& song() {
    static const rhombel_core::render::Rendered r = [] {
        rhombel_core::render::Rendered s;
        const auto n = static_cast<std::size_t>(SECONDS * RATE);
        s.left.resize(n);
        s.right.resize(n);
        s.rate = 48000;
        rhombel_core::SplitMix64 rng(1);
        double nl = 0, nr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t in_eighth = i % 12000;
            const double accent = (i / 12000) % 2 == 0 ? 0.5 : 0.2;
            const double env = accent * std::exp(-static_cast<double>(in_eighth) / (0.05 * RATE));
            nl += 0.3 * ((rng.next_f64() * 2 - 1) - nl);
            nr += 0.3 * ((rng.next_f64() * 2 - 1) - nr);
            const double bass = 0.05 * std::sin(2 * std::numbers::pi * 55.0 * static_cast<double>(i) / RATE);
            s.left[i] = static_cast<float>(nl * env + bass);
            s.right[i] = static_cast<float>(nr * env + bass);
        }
        return s;
    }();
    return r;
}

void audio_rate(benchmark::State& state) {
    state.counters["audio_x"] = benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Integrated(benchmark::State& state) {
    const auto& s = song();
    for (auto _ : state) benchmark::DoNotOptimize(integrated(s.left, s.right, RATE));
    audio_rate(state);
}
BENCHMARK(BM_Integrated)->Unit(benchmark::kMillisecond);

void BM_TruePeakMusic(benchmark::State& state) {
    const auto& s = song();
    for (auto _ : state) benchmark::DoNotOptimize(true_peak_db(s.left, s.right));
    audio_rate(state);
}
BENCHMARK(BM_TruePeakMusic)->Unit(benchmark::kMillisecond);

// A steady full-scale sine: no window can be skipped.
void BM_TruePeakSineWorstCase(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(SECONDS * RATE);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(i) / RATE));
    for (auto _ : state) benchmark::DoNotOptimize(true_peak_db(x, x));
    audio_rate(state);
}
BENCHMARK(BM_TruePeakSineWorstCase)->Unit(benchmark::kMillisecond);

// The fine meter the levelling holds its ceiling with, on the same two signals.
void BM_FineTruePeakMusic(benchmark::State& state) {
    const auto& s = song();
    for (auto _ : state) benchmark::DoNotOptimize(fine_true_peak_db(s.left, s.right));
    audio_rate(state);
}
BENCHMARK(BM_FineTruePeakMusic)->Unit(benchmark::kMillisecond);

void BM_FineTruePeakSineWorstCase(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(SECONDS * RATE);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(i) / RATE));
    for (auto _ : state) benchmark::DoNotOptimize(fine_true_peak_db(x, x));
    audio_rate(state);
}
BENCHMARK(BM_FineTruePeakSineWorstCase)->Unit(benchmark::kMillisecond);

// The limiter in 1024-frame blocks at +12 dB, so that it works on every beat.
void BM_Limiter(benchmark::State& state) {
    const auto& s = song();
    std::vector<float> left, right;
    for (auto _ : state) {
        state.PauseTiming();
        left = s.left;
        right = s.right;
        Limiter lim = Limiter::with_release(RATE, 0.891f, 0.2);
        if (state.range(0) != 0) {
            lim.level_follow = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * RATE)));
            lim.level_rise = static_cast<float>(5.0 / RATE);
        }
        state.ResumeTiming();
        for (std::size_t at = 0; at < left.size(); at += 1024) {
            const std::size_t m = std::min<std::size_t>(1024, left.size() - at);
            benchmark::DoNotOptimize(
                lim.process(std::span(left).subspan(at, m), std::span(right).subspan(at, m), 4.0f, 4.0f));
        }
    }
    audio_rate(state);
}
BENCHMARK(BM_Limiter)->Arg(0)->Arg(1)->ArgName("slow_recovery")->Unit(benchmark::kMillisecond);

// The whole search to -14 LUFS: up to eight limiter, loudness and true-peak passes.
void BM_LevelToTrial(benchmark::State& state) {
    const auto& s = song();
    std::vector<float> left, right;
    double passes_gain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        left = s.left;
        right = s.right;
        state.ResumeTiming();
        const auto r = level_to_trial(left, right, RATE, -14.0, 12.0, 0.2);
        passes_gain = r ? r->gain : 0;
    }
    state.counters["gain_db"] = passes_gain;
    audio_rate(state);
}
BENCHMARK(BM_LevelToTrial)->Unit(benchmark::kMillisecond)->Iterations(3);

// Encoding and writing the 24-bit FLAC file (whole-file write, flushed to the disk).
void BM_WriteFlac(benchmark::State& state) {
    const auto& s = song();
    const auto path =
        std::filesystem::temp_directory_path() / ("rhombel-bench-" + std::to_string(::getpid()) + ".flac");
    for (auto _ : state) {
        if (!rhombel::write_flac(path, s)) state.SkipWithError("write failed");
    }
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
    audio_rate(state);
}
BENCHMARK(BM_WriteFlac)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
