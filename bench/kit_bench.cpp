// The kit engine: real-time factor and worst block on a busy groove, and how long a
// build takes cold, with the calibration memo warm and with the disk cache warm.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/drums/span_file.hpp"

namespace {

using rhombel_core::midi::EventKind;
using rhombel_core::stream::drums::DrumEngine;
using rhombel_core::stream::drums::SPANS_ON_DISK;
using Clock = std::chrono::steady_clock;

constexpr double RATE = 48000.0;

struct Note {
    std::uint64_t frame;
    EventKind kind;
};

// One minute at 120 bpm with every piece: sixteenth hi-hats (closed, open, pedal), kick
// and snare with ghost notes, ride and bell, a tom fill, a crash, china or splash and a
// roll every four bars, chokes, and a brushed bar with a sweep every eight.
std::vector<Note> busy_minute() {
    std::vector<Note> notes;
    const double sixteenth = RATE * 0.125;
    const auto at = [&](int step, EventKind k) { notes.push_back({static_cast<std::uint64_t>(step * sixteenth), k}); };
    const auto on = [](int key, int vel) {
        return EventKind::NoteOn(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(vel));
    };
    for (int bar = 0; bar < 30; ++bar) {
        const int b = bar * 16;
        const bool brushed = bar % 8 == 7;
        if (brushed) {
            at(b, EventKind::Brushes(1));
            at(b, on(102, 90));
            at(b + 15, EventKind::NoteOff(102));
            at(b + 15, EventKind::Brushes(0));
        }
        for (int s = 0; s < 16; ++s) {
            at(b + s, on(s == 14 ? 46 : 42, 60 + 4 * (s % 4)));
            if (s % 4 == 0) at(b + s, on(36, 120));
            if (s == 10) at(b + s, on(35, 90));
            if (s == 4 || s == 12) at(b + s, on(38, 115));
            if (s == 7 || s == 15) at(b + s, on(37, 50));
            if (s % 8 == 2) at(b + s, on(51, 85));
            if (s == 6) at(b + s, on(53, 90));
            if (s == 11) at(b + s, on(44, 70));
            if (s == 13) at(b + s, on(59, 80));
        }
        if (bar % 4 == 0) at(b, on(bar % 8 == 0 ? 49 : 57, 120));
        if (bar % 4 == 1) at(b + 8, on(bar % 8 == 1 ? 52 : 55, 100));
        if (bar % 4 == 2) at(b + 2, on(97, 1));
        if (bar % 4 == 3) {
            for (int s = 8; s < 16; ++s) at(b + s, on((s < 11) ? 50 : (s < 13) ? 47 : 43, 100));
            at(b + 4, on(89, 100));
            at(b + 12, on(98, 1));
            at(b + 14, on(48, 110));
            at(b + 15, on(45, 110));
            at(b + 15, on(41, 110));
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.frame < b.frame; });
    return notes;
}

// Renders the busy minute block by block as the live player does, its pieces on the
// owner's thread alone (argument 0) or on the layer pool (1): seconds of sound per
// second, the slowest block and the mean block.
void BM_KitBusyMinute(benchmark::State& state) {
    const bool pooled = state.range(0) != 0;
    auto built = DrumEngine::make(rhombel_core::params::Params(), RATE, 42);
    if (!built) {
        state.SkipWithError(built.error().c_str());
        return;
    }
    const std::vector<Note> notes = busy_minute();
    const std::size_t blocks = static_cast<std::size_t>(60.0 * RATE) / 1024;
    std::vector<float> left(1024), right(1024);
    double worst = 0.0, total = 0.0;
    for (auto _ : state) {
        DrumEngine engine = DrumEngine::make(rhombel_core::params::Params(), RATE, 42).value();
        if (!pooled) engine.render_alone();
        std::size_t next = 0;
        const auto start = Clock::now();
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::uint64_t from = b * 1024;
            for (; next < notes.size() && notes[next].frame < from + 1024; ++next)
                engine.event(notes[next].frame - from, notes[next].kind);
            const auto t0 = Clock::now();
            engine.process(left, right);
            worst = std::max(worst, std::chrono::duration<double>(Clock::now() - t0).count());
            benchmark::DoNotOptimize(left.data());
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double seconds = static_cast<double>(blocks * 1024) / RATE * static_cast<double>(state.iterations());
    state.counters["realtime_x"] = seconds / total;
    state.counters["worst_block_ms"] = worst * 1e3;
    state.counters["mean_block_ms"] = total / static_cast<double>(blocks * state.iterations()) * 1e3;
    state.counters["block_budget_ms"] = 1024.0 / RATE * 1e3;
}
BENCHMARK(BM_KitBusyMinute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

double build_seconds(std::uint64_t seed) {
    const auto t0 = Clock::now();
    auto e = DrumEngine::make(rhombel_core::params::Params(), RATE, seed);
    benchmark::DoNotOptimize(e);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Every iteration a seed never built before: every piece is designed and measured.
void BM_KitBuildCold(benchmark::State& state) {
    SPANS_ON_DISK.store(false);
    std::uint64_t seed = 1000;
    for (auto _ : state) state.SetIterationTime(build_seconds(seed++));
}
BENCHMARK(BM_KitBuildCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The same sound again: every span comes from the memo.
void BM_KitBuildMemoWarm(benchmark::State& state) {
    SPANS_ON_DISK.store(false);
    (void)build_seconds(2000);
    for (auto _ : state) state.SetIterationTime(build_seconds(2000));
}
BENCHMARK(BM_KitBuildMemoWarm)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// A sound another run of the program built before: a child process measures and writes
// the cache, then this process (whose memo has never seen the seed) reads it.
void BM_KitBuildDiskWarm(benchmark::State& state) {
    char pattern[] = "/tmp/rhombel-kit-bench-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("XDG_CACHE_HOME", dir, 1);
    SPANS_ON_DISK.store(true);
    std::uint64_t seed = 3000;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            (void)build_seconds(seed);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        state.SetIterationTime(build_seconds(seed++));
    }
    SPANS_ON_DISK.store(false);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_KitBuildDiskWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
