// The drum machine playing a groove: real-time factor (seconds of sound per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "rhombel_core/denormals.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/machine/machine.hpp"

namespace {

using rhombel_core::stream::machine::Machine;

// A sixteenth-note groove at 120 bpm: kick on the beats, snare or clap on two and four,
// closed hi-hats on every sixteenth with an open one cut at the end of the bar, a crash
// at the top of every other bar. Rendered in slices of 256 frames, as the kit engine does.
void BM_MachineGroove(benchmark::State& state) {
    rhombel_core::FlushDenormals guard;
    const double rate = 48000.0;
    rhombel_core::params::Params p;
    if (!p.set("drum_machine", static_cast<double>(state.range(0)))) state.SkipWithError("parameter");
    auto machine = Machine::setup(p, rate, 42, 24.0);
    const std::size_t sixteenth = static_cast<std::size_t>(rate * 0.125);
    std::vector<double> left(1024), right(1024);
    std::size_t frame = 0;
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        for (std::size_t slice = 0; slice < 1024; slice += 256) {
            for (std::size_t i = 0; i < 256; ++i) {
                const std::size_t at = frame + slice + i;
                if (at % sixteenth != 0) continue;
                const std::size_t step = (at / sixteenth) % 32;
                if (step % 4 == 0) machine->hit(0, 120);
                if (step % 8 == 4) machine->hit(step % 16 == 12 ? 3 : 1, 110);
                machine->hit(step % 16 == 14 ? 6 : 4, static_cast<std::uint8_t>(70 + 10 * (step % 2)));
                if (step == 0) machine->hit(13, 100);
            }
            machine->render(left.data() + slice, right.data() + slice, 256);
        }
        frame += 1024;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(1024.0 / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MachineGroove)->DenseRange(1, 5)->ArgName("drum_machine");

}  // namespace
