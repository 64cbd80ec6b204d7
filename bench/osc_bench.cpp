// The OSC reader and writer: a datagram of one note, and a timed bundle of 64 notes (what a
// composing program sends for a dense bar).
#include <benchmark/benchmark.h>

#include <vector>

#include "rhombel/osc/codec.hpp"

namespace {

using rhombel::osc::Arg;

std::vector<std::uint8_t> note() {
    return rhombel::osc::encode("/qv/note_on", std::vector<Arg>{Arg::Int(38), Arg::Int(100), Arg::Int(10)});
}

std::vector<std::uint8_t> bundle_of(int notes) {
    std::vector<std::uint8_t> out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0xE0, 0, 0, 0, 0x80, 0, 0, 0};
    const auto n = note();
    for (int i = 0; i < notes; ++i) {
        out.insert(out.end(), {0, 0, 0, static_cast<std::uint8_t>(n.size())});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

void BM_OscReadNote(benchmark::State& state) {
    const auto bytes = note();
    std::vector<rhombel::osc::Message> out;
    for (auto _ : state) {
        out.clear();
        rhombel::osc::element(bytes, std::nullopt, out, 0);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OscReadNote);

void BM_OscReadBundle64(benchmark::State& state) {
    const auto bytes = bundle_of(64);
    std::vector<rhombel::osc::Message> out;
    for (auto _ : state) {
        out.clear();
        rhombel::osc::element(bytes, std::nullopt, out, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_OscReadBundle64);

void BM_OscWritePong(benchmark::State& state) {
    const std::vector<Arg> args = {Arg::Int(12), Arg::Str("Rhombel"), Arg::Int(5)};
    for (auto _ : state) benchmark::DoNotOptimize(rhombel::osc::encode("/qv/pong", args));
}
BENCHMARK(BM_OscWritePong);

}  // namespace
