// The compare tool's costs: one 1024-frame block of the clip engine, steady and with a
// switch (a crossfade) in every block; the A-weighted measure of 2^20 frames (one
// transform, as for a clip of about 22 s at 48 kHz) and of a prime length just below it,
// for which the transform is the slowest kind.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "rhombel/clips/a_weighted.hpp"
#include "rhombel/clips/clip_engine.hpp"

namespace {

rhombel::clips::Clip noise_clip(std::size_t frames) {
    rhombel::clips::Clip c;
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        const float v = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
        c.left.push_back(v);
        c.right.push_back(-v);
    }
    return c;
}

void BM_ClipBlock(benchmark::State& state) {
    const bool switching = state.range(0) != 0;
    std::vector<rhombel::clips::Clip> clips{noise_clip(480000), noise_clip(480000)};
    auto [engine, control] = rhombel::clips::ClipEngine::make(std::move(clips), 48000.0);
    std::vector<float> l(1024), r(1024);
    std::uint64_t n = 0;
    for (auto _ : state) {
        if (switching) control.selected->store(++n % 2);
        engine->process(l, r);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ClipBlock)->Arg(0)->Arg(1);

void BM_AWeighted(benchmark::State& state) {
    const auto clip = noise_clip(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rhombel::clips::a_weighted_db(clip, 48000.0));
}
BENCHMARK(BM_AWeighted)->Arg(1 << 20)->Arg(1048573)->Unit(benchmark::kMillisecond);

}  // namespace
