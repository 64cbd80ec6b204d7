// Cost of the voice's mode kernels per mode and sample, and of one designed voice's
// 1024-frame block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rhombel_core/cpu.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/drums/piece.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/drums/eights.hpp"
#include "rhombel_core/stream/drums/sounding.hpp"

namespace {

using namespace rhombel_core::stream::drums;
namespace cpu = rhombel_core::cpu;
using rhombel_core::drums::Hit;
using rhombel_core::drums::Kind;
using rhombel_core::drums::Piece;

constexpr std::size_t MODES = 256;
constexpr std::size_t SAMPLES = 32;

// Free-ringing modes for a whole run of 32 samples, kept in their recurrence form from run
// to run as the voice keeps them; the turns keep their length so the numbers stay normal
// however long the benchmark runs.
enum class Path { PORTABLE, AVX2, AVX512 };

template <Path P>
void BM_ModeKernel(benchmark::State& state) {
    if ((P == Path::AVX2 && !cpu::has_avx2()) || (P == Path::AVX512 && !cpu::has_avx512dq())) {
        state.SkipWithError("processor without the instructions");
        return;
    }
    rhombel_core::FlushDenormals guard;
    rhombel_core::SplitMix64 rng(1);
    std::vector<double> next(MODES), now(MODES), a(MODES), b(MODES), block(SAMPLES);
    for (std::size_t k = 0; k < MODES; ++k) {
        const double re = rng.next_f64() - 0.5, im = rng.next_f64() - 0.5, out = rng.next_f64();
        const double theta = 3 * rng.next_f64();
        const double c = std::cos(theta), s = std::sin(theta);
        std::tie(a[k], b[k]) = recurrence({c, s}, false);
        std::tie(next[k], now[k]) = take_in(re, im, c, s, out);
    }
    const Modes modes{next, now, a, b};
    for (auto _ : state) {
        if constexpr (P == Path::AVX512) {
            eights_avx512(modes, block);
        } else if constexpr (P == Path::AVX2) {
            eights_avx2(modes, block);
        } else {
            eights_portable(modes, block);
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(next.data());
    }
    const double mode_samples = static_cast<double>(MODES * SAMPLES);
    // Shown in seconds with an SI prefix: 500p is 0.5 ns per mode and sample.
    state.counters["per_mode_sample"] =
        benchmark::Counter(mode_samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModeKernel<Path::AVX512>)->Name("BM_ModeKernel/avx512");
BENCHMARK(BM_ModeKernel<Path::AVX2>)->Name("BM_ModeKernel/avx2");
BENCHMARK(BM_ModeKernel<Path::PORTABLE>)->Name("BM_ModeKernel/portable");

// One designed voice, struck at velocity 100 every 16 blocks (a third of a second) so
// that it rings as in playing, per 1024-frame block at 48 kHz. Arguments: the Kind's
// number and whether the AVX2 kernel runs.
void BM_VoiceBlock(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const bool avx2 = state.range(1) != 0;
    if (avx2 && !cpu::has_avx2()) {
        state.SkipWithError("processor without AVX2");
        return;
    }
    cpu::force_avx2_for_tests(avx2);
    rhombel_core::FlushDenormals guard;
    const double fs = 48000;
    const Piece piece = rhombel_core::drums::design_piece({}, fs, 1, kind);
    Sounding voice(piece, fs, 3);
    std::uint64_t random = 9;
    std::vector<double> left(1024), right(1024);
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (blocks++ % 16 == 0) {
            state.PauseTiming();
            Hit hit = voice.piece.hit_at(100, 0, fs, random);
            state.ResumeTiming();
            voice.strike(std::move(hit));
        }
        voice.render(left, right, fs);
        benchmark::DoNotOptimize(left.data());
    }
    cpu::force_avx2_for_tests(std::nullopt);
    state.SetLabel(std::string(rhombel_core::drums::name(kind)));
    state.counters["modes"] = static_cast<double>(voice.re.size());
    state.counters["bands"] = static_cast<double>(voice.bands.size());
}
BENCHMARK(BM_VoiceBlock)
    ->ArgNames({"kind", "avx2"})
    ->Args({static_cast<int>(Kind::Crash), 1})
    ->Args({static_cast<int>(Kind::Crash), 0})
    ->Args({static_cast<int>(Kind::Snare), 1})
    ->Args({static_cast<int>(Kind::Snare), 0})
    ->Args({static_cast<int>(Kind::Kick), 1})
    ->Args({static_cast<int>(Kind::Kick), 0});

}  // namespace
