// Time and memory of impulse-response synthesis, per reverb type, at 48 kHz.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/reverb/room_shape.hpp"
#include "rhombel_core/reverb/first_generator.hpp"
#include "rhombel_core/reverb/irs.hpp"
#include "rhombel_core/reverb/room_generator.hpp"

namespace {

using namespace rhombel_core;

constexpr double RATE = 48000;

// Type 0 is "Off"; it stands for the first generator (room number 0) at its values.
dsp::ReverbSpec spec_of(std::size_t type) {
    const auto t = dsp::reverb_types()[type];
    const auto& v = t.values;
    const auto room = type == 0 ? std::size_t{0} : static_cast<std::size_t>(v[5]);
    return {type == 0 ? 0.3 : v[0], v[1], v[2], v[3] / 1000.0, v[4], room};
}

// The uncached synthesis that `irs` performs on a miss.
std::size_t synthesise(const dsp::ReverbSpec& spec, std::uint64_t seed) {
    if (spec.character >= 1 && spec.character <= dsp::ROOM_COUNT) {
        const auto f = reverb::room_generator(dsp::ROOMS[spec.character - 1], spec, RATE, seed);
        benchmark::DoNotOptimize(f.rr.data());
        return f.ll.size() * 4;
    }
    const auto l = reverb::first_generator(spec, RATE, seed, 0x200411);
    const auto r = reverb::first_generator(spec, RATE, seed, 0x200422);
    benchmark::DoNotOptimize(r.data());
    return l.size() * 2;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
    long value = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t len = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, len) == 0 && line[len] == ':')
                value = std::strtol(line + len + 1, nullptr, 10);
        std::fclose(f);
    }
    return value;
}

// The peak resident memory that one synthesis adds, in MB: measured in a child process
// whose large blocks are all fresh mappings, so that freed memory of earlier runs does
// not hide the cost.
double peak_extra_mb(const dsp::ReverbSpec& spec) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
        // Restart the peak from here (Linux: 5 resets VmHWM to the current size).
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long start = status_kib("VmRSS");
        (void)synthesise(spec, 12345);
        const long extra = status_kib("VmHWM") - start;
        (void)!write(fds[1], &extra, sizeof extra);
        _exit(0);
    }
    close(fds[1]);
    long extra = -1;
    if (pid > 0) {
        if (read(fds[0], &extra, sizeof extra) != sizeof extra) extra = -1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return static_cast<double>(extra) / 1024.0;
}

void BM_IrsSynthesis(benchmark::State& state) {
    const auto type = static_cast<std::size_t>(state.range(0));
    const dsp::ReverbSpec spec = spec_of(type);
    state.SetLabel(std::string(dsp::reverb_types()[type].name));
    std::size_t samples = 0;
    std::uint64_t seed = 1;
    for (auto _ : state) samples = synthesise(spec, seed++);
    const bool four = spec.character >= 1 && spec.character <= dsp::ROOM_COUNT;
    state.counters["seconds"] = static_cast<double>(samples) / (four ? 4.0 : 2.0) / RATE;
    state.counters["result_MB"] = static_cast<double>(samples * sizeof(float)) / 1e6;

    state.counters["peak_extra_MB"] = peak_extra_mb(spec);
}
BENCHMARK(BM_IrsSynthesis)->DenseRange(0, 28)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// The longest response there is: 14 s, a 10 s decay in the Cavern.
void BM_IrsLongest(benchmark::State& state) {
    const dsp::ReverbSpec spec{0.5, 10.0, 1.0, 0.05, 0.3, 28};
    std::uint64_t seed = 1;
    std::size_t samples = 0;
    for (auto _ : state) samples = synthesise(spec, seed++);
    state.counters["seconds"] = static_cast<double>(samples) / 4.0 / RATE;
    state.counters["result_MB"] = static_cast<double>(samples * sizeof(float)) / 1e6;
    state.counters["peak_extra_MB"] = peak_extra_mb(spec);
}
BENCHMARK(BM_IrsLongest)->Unit(benchmark::kMillisecond);

// A cache hit: what rebuilding an engine with unchanged reverb settings costs.
void BM_IrsCacheHit(benchmark::State& state) {
    const dsp::ReverbSpec spec = spec_of(16);
    (void)reverb::irs(spec, RATE, 7);
    for (auto _ : state) benchmark::DoNotOptimize(reverb::irs(spec, RATE, 7));
}
BENCHMARK(BM_IrsCacheHit);

}  // namespace
