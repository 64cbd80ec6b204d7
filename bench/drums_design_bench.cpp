#include <benchmark/benchmark.h>

#include "rhombel_core/drums/bessel.hpp"
#include "rhombel_core/drums/design_piece.hpp"

namespace {

using namespace rhombel_core::drums;

// The thirteen designs one engine build makes (one after another here; the engine runs
// them on thirteen threads).
void BM_DesignAllThirteenPieces(benchmark::State& state) {
    (void)zeros_table();
    const PieceSettings settings;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        for (Kind kind : ALL_KINDS) benchmark::DoNotOptimize(design_piece(settings, 48000.0, seed, kind));
        ++seed;
    }
}
BENCHMARK(BM_DesignAllThirteenPieces)->Unit(benchmark::kMillisecond);

void BM_DesignPiece(benchmark::State& state) {
    (void)zeros_table();
    const Kind kind = ALL_KINDS[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(name(kind)));
    const PieceSettings settings;
    for (auto _ : state) benchmark::DoNotOptimize(design_piece(settings, 48000.0, 1, kind));
}
BENCHMARK(BM_DesignPiece)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond);

// The once-per-process table of Bessel zeros.
void BM_FindAllZeros(benchmark::State& state) {
    for (auto _ : state)
        for (std::uint64_t m = 0; m < ZERO_ORDERS; ++m) benchmark::DoNotOptimize(find_zeros(m, ZERO_COUNT));
}
BENCHMARK(BM_FindAllZeros)->Unit(benchmark::kMillisecond);

// One strike on the render thread: zone 0 and a brush touch (zone 5).
void BM_HitAt(benchmark::State& state) {
    const Kind kind = ALL_KINDS[static_cast<std::size_t>(state.range(0))];
    const auto zone = static_cast<Zone>(state.range(1));
    state.SetLabel(std::string(name(kind)));
    const Piece piece = design_piece(PieceSettings{}, 48000.0, 1, kind);
    std::uint64_t random = 5;
    for (auto _ : state) benchmark::DoNotOptimize(piece.hit_at(100, zone, 48000.0, random));
}
BENCHMARK(BM_HitAt)->Args({0, 0})->Args({1, 0})->Args({1, 5})->Args({6, 0})->Args({9, 0})->Unit(
    benchmark::kMicrosecond);

// The text form, the calibration key, of the largest piece.
void BM_PieceText(benchmark::State& state) {
    const Piece piece = design_piece(PieceSettings{}, 48000.0, 1, Kind::HiHatOpen);
    for (auto _ : state) benchmark::DoNotOptimize(to_string(piece));
}
BENCHMARK(BM_PieceText)->Unit(benchmark::kMicrosecond);

}  // namespace
