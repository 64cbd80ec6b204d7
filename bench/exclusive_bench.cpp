// The exclusive-mode thread's work per period besides waiting: one pull from the audio
// ring (gain ramp, clock, statistics) and the conversion to the device format with the
// volume ramp, for each format of the table and three period sizes.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "rhombel/player/base/pull.hpp"
#include "rhombel/wasapi/format.hpp"

namespace {

void BM_ExclusivePeriod(benchmark::State& state) {
    using namespace rhombel::player;
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto format = static_cast<std::uint8_t>(state.range(1));
    auto ring = std::make_shared<AudioRing>(1 << 16);
    Pull pull(std::make_shared<Stats>(), ring, std::make_shared<SampleClock>(48000, false), std::make_shared<Wake>(),
              nullptr);
    std::vector<float> samples(2 * frames);
    std::vector<std::byte> bytes(frames * rhombel::wasapi::FORMATS[format].block);
    rhombel::wasapi::Dither dither;
    float previous = 1.0f;
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (ring->write_available() > 0) ring->push(0.25f * static_cast<float>(++k % 7) - 0.75f);
        state.ResumeTiming();
        pull(samples, 2);
        const float target = previous == 1.0f ? 0.5f : 1.0f;  // a volume change every period
        rhombel::wasapi::convert(samples, format, previous, target, dither, bytes);
        previous = target;
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.SetLabel(std::string(rhombel::wasapi::FORMATS[format].name));
}
BENCHMARK(BM_ExclusivePeriod)->ArgsProduct({{128, 256, 1024}, {0, 1, 2, 3, 4}});

}  // namespace
