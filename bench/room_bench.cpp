// Cost of the convolution room with the longest responses a room can have (14 s at
// 48000 Hz, four responses): per second of audio in full-block and chunk mode, the
// worst single call, a resting room, and the memory a room holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel_core/cpu.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/stream/drums/room_setup.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/conv/convolver.hpp"
#include "rhombel_core/stream/room/room.hpp"

namespace {

using rhombel_core::stream::conv::Convolver;
using rhombel_core::stream::room::Room;

constexpr double RATE = 48000.0;
constexpr std::size_t LONGEST = 14 * 48000 + 1;
constexpr std::size_t BLOCK = 1024;
constexpr std::size_t SECOND = 47 * BLOCK;  // 48128 frames: about one second

std::vector<float> noise(std::size_t n, std::uint64_t seed, double decay_s) {
    rhombel_core::SplitMix64 r(seed);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>((2.0 * r.next_f64() - 1.0) * std::exp(-6.9 * double(i) / (decay_s * RATE)));
    return v;
}

const std::vector<std::vector<float>>& longest_responses() {
    static const auto rs = [] {
        std::vector<std::vector<float>> v;
        for (std::uint64_t s = 1; s <= 4; ++s) v.push_back(noise(LONGEST, s, 12.0));
        return v;
    }();
    return rs;
}

Room longest_room() {
    const auto& rs = longest_responses();
    std::vector<std::span<const float>> spans(rs.begin(), rs.end());
    return Room(spans, 0.3, RATE);
}

// This thread's processor time in microseconds: the worst call is measured without the
// time other processes take from it on a shared machine.
double thread_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// Runs the input through the room in calls of `chunk` frames (0: full blocks) and
// returns the longest call in microseconds of processor time.
double run_room(Room& room, const std::vector<float>& in_l, const std::vector<float>& in_r, std::vector<float>& l,
                std::vector<float>& r, std::size_t chunk) {
    std::copy(in_l.begin(), in_l.end(), l.begin());
    std::copy(in_r.begin(), in_r.end(), r.begin());
    const std::size_t step = chunk == 0 ? BLOCK : chunk;
    double worst = 0.0;
    for (std::size_t at = 0; at + step <= l.size(); at += step) {
        const double t0 = thread_us();
        room.run({l.data() + at, step}, {r.data() + at, step}, chunk != 0);
        worst = std::max(worst, thread_us() - t0);
    }
    return worst;
}

// Each iteration is about one second of continuous sound: the time per iteration is
// the cost per second of audio.
void BM_RoomLongest(benchmark::State& state) {
    rhombel_core::FlushDenormals flush;
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    Room room = longest_room();
    const auto in_l = noise(SECOND, 10, 1e9), in_r = noise(SECOND, 11, 1e9);
    std::vector<float> l(SECOND), r(SECOND);
    // Fill every history slot first, so each partition has sound to multiply.
    for (int s = 0; s < 15; ++s) run_room(room, in_l, in_r, l, r, chunk);
    double worst = 0.0;
    for (auto _ : state) {
        worst = std::max(worst, run_room(room, in_l, in_r, l, r, chunk));
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["worst_call_us"] = worst;
    state.counters["room_MB"] = double(room.memory_bytes()) / 1e6;
    state.counters["audio_s"] = benchmark::Counter(double(state.iterations()) * double(SECOND) / RATE);
}
BENCHMARK(BM_RoomLongest)->Arg(0)->Arg(1024)->Arg(256)->Arg(64)->Unit(benchmark::kMillisecond);

// One convolver of the longest response, one second of sound per iteration; the second
// argument 1 builds it with the portable kernels instead of the AVX2 ones.
void BM_ConvolverLongest(benchmark::State& state) {
    rhombel_core::FlushDenormals flush;
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    if (state.range(1) != 0) rhombel_core::cpu::force_avx2_for_tests(false);
    Convolver c = Convolver::with_late(longest_responses()[0], 0);
    rhombel_core::cpu::force_avx2_for_tests(std::nullopt);
    const auto in = noise(SECOND, 12, 1e9);
    std::vector<float> out(SECOND);
    const std::size_t step = chunk == 0 ? BLOCK : chunk;
    auto second = [&] {
        for (std::size_t at = 0; at + step <= SECOND; at += step) {
            if (chunk == 0)
                c.process({in.data() + at, step}, {out.data() + at, step});
            else
                c.process_chunk({in.data() + at, step}, {out.data() + at, step});
        }
    };
    for (int s = 0; s < 15; ++s) second();
    for (auto _ : state) {
        second();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["convolver_MB"] = double(c.memory_bytes()) / 1e6;
}
BENCHMARK(BM_ConvolverLongest)->Args({0, 0})->Args({64, 0})->Args({0, 1})->Args({64, 1})->Unit(benchmark::kMillisecond);

// A room that has rested, fed silence: one second per iteration.
void BM_RoomResting(benchmark::State& state) {
    rhombel_core::FlushDenormals flush;
    const bool chunked = state.range(0) != 0;
    Room room = longest_room();
    const std::vector<float> zeros(SECOND, 0.0f);
    std::vector<float> l(SECOND), r(SECOND);
    const auto in = noise(SECOND, 13, 1e9);
    run_room(room, in, in, l, r, chunked ? 256 : 0);
    while (!room.asleep()) run_room(room, zeros, zeros, l, r, chunked ? 256 : 0);
    for (auto _ : state) {
        run_room(room, zeros, zeros, l, r, chunked ? 256 : 0);
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_RoomResting)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The room of each reverb type at 48000 Hz, seed 1, as a kit engine builds it: cost per
// second of sound in full mode, the worst block, its memory and its response length.
void BM_RoomOfType(benchmark::State& state) {
    rhombel_core::FlushDenormals flush;
    const auto type = rhombel_core::dsp::reverb_types().at(static_cast<std::size_t>(state.range(0)));
    rhombel_core::params::Params p;
    for (std::size_t i = 0; i < type.values.size(); ++i)
        if (!p.set(rhombel_core::dsp::REVERB_PARAMS[i], type.values[i])) state.SkipWithError("bad type");
    auto room = rhombel_core::stream::drums::build_room(p, RATE, 1);
    if (!room) {
        state.SkipWithError("no room");
        return;
    }
    const auto spec = rhombel_core::dsp::ReverbSpec::from_params(p.values());
    const double seconds = double(rhombel_core::reverb::irs(*spec, RATE, 1)->length()) / RATE;
    const auto in_l = noise(SECOND, 10, 1e9), in_r = noise(SECOND, 11, 1e9);
    std::vector<float> l(SECOND), r(SECOND);
    for (int s = 0; s < 3; ++s) run_room(*room, in_l, in_r, l, r, 0);
    double worst = 0.0;
    for (auto _ : state) {
        worst = std::max(worst, run_room(*room, in_l, in_r, l, r, 0));
        benchmark::DoNotOptimize(l.data());
    }
    state.SetLabel(std::string(type.name));
    state.counters["worst_call_us"] = worst;
    state.counters["room_MB"] = double(room->memory_bytes()) / 1e6;
    state.counters["response_s"] = seconds;
}
BENCHMARK(BM_RoomOfType)->DenseRange(1, 28)->Unit(benchmark::kMillisecond);

// Building the longest room (partitions transformed, buffers allocated).
void BM_RoomBuildLongest(benchmark::State& state) {
    longest_responses();
    for (auto _ : state) {
        Room room = longest_room();
        benchmark::DoNotOptimize(&room);
    }
}
BENCHMARK(BM_RoomBuildLongest)->Unit(benchmark::kMillisecond);

}  // namespace
