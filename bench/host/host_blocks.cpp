// The plug-in's render path in host mode (the layer mixer with the kit and the Studio room
// as its hall, the live limiter) playing the groove in host calls of 64 and of 1024 frames,
// with one sounding layer and with two: the processor time per second of audio (every
// thread of the process), the slowest call against its period, and the threads that
// worked meanwhile with their processor time. Each case runs five times; a call's cost
// on the calling thread is its least of the five, so that a loaded or shared machine
// shows what the call needs rather than when it was interrupted.
//
//   rhombel_host_blocks_bench [SECONDS]     (the groove's first SECONDS, default 20)
#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "rhombel/player/player.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using rhombel::player::Player;
using rhombel::player::TimedEvent;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RATE = 48000;
constexpr int REPEATS = 5;

// The calling thread's processor time, seconds: what a call cost it, without the time the
// system gave other programs meanwhile.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The default sound (its room the Studio) at a dynamic range of 18 dB in `layers` slots,
// all on every channel and in one room, as a new instance with that many slots plays.
std::unique_ptr<rhombel_core::stream::Engine> instrument(std::size_t layers) {
    auto params = rhombel::player_preset("default");
    if (!params) throw std::runtime_error(params.error());
    auto mix = std::make_unique<rhombel_core::stream::layers::LayerMix>(RATE);
    for (std::size_t i = 0; i < layers; ++i) {
        auto kit = rhombel::EngineSpec{*params, 1, 18.0}.build(RATE);
        if (!kit) throw std::runtime_error(kit.error());
        mix->set(i, std::move(*kit), rhombel_core::stream::layers::LayerSettings{});
    }
    mix->room_mask = layers >= 2 ? static_cast<std::uint8_t>((1u << layers) - 1) : 0;
    return mix;
}

// Each thread of the process by its id: its name and processor seconds so far.
std::map<std::string, std::pair<std::string, double>> threads() {
    std::map<std::string, std::pair<std::string, double>> out;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream stat(base + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        unsigned long long ut = 0, st = 0;
        if (close != std::string::npos)
            (void)std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut,
                              &st);
        out[e->d_name] = {name, static_cast<double>(ut + st) / tick};
    }
    closedir(dir);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::ifstream file(RHOMBEL_FIXTURES "/groove.mid", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    auto song = rhombel_core::midi::parse(bytes);
    if (!song) {
        std::fprintf(stderr, "groove.mid: %s\n", song.error().c_str());
        return 1;
    }
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    std::printf("%zu s of the groove at %u Hz in host calls\n", static_cast<std::size_t>(seconds), RATE);
    std::printf(
        "%d runs each; cpu: the least run; slowest_ms: the slowest call of all runs, wall clock;\n"
        "slowest_own_cpu_ms: the slowest call, each call's least processor time of the runs on the calling thread\n",
        REPEATS);
    std::printf("layers  frames  cpu_s_per_audio_s  slowest_ms  period_ms  own_of_period  slowest_own_cpu_ms\n");
    for (const std::size_t layers : {1, 2}) {
        for (const std::size_t block : {1024, 64}) {
            const std::size_t calls = (frames + block - 1) / block;
            // Each call's cost is its least over the repeats: what the call itself needs,
            // without the moments the system gave the processor to something else.
            std::vector<double> least(calls, 1e9);
            double slowest = 0.0, cpu = 1e9;
            const auto before = threads();
            for (int repeat = 0; repeat < REPEATS; ++repeat) {
                auto p = Player::start(instrument(layers), 0.0, rhombel::player::HOST, RATE);
                if (!p) {
                    std::fprintf(stderr, "%s\n", p.error().c_str());
                    return 1;
                }
                for (const auto& t : song->events) {
                    const auto at = static_cast<std::uint64_t>(std::llround(t.time * RATE));
                    if (at < frames) (void)p->events.send(TimedEvent{at, t.channel, t.kind});
                }
                std::vector<float> l(block), r(block);
                const double cpu0 = cpu_seconds();
                for (std::size_t c = 0; c < calls; ++c) {
                    const auto t0 = Clock::now();
                    const double own0 = thread_seconds();
                    p->host_render->render({l.data(), block}, {r.data(), block});
                    least[c] = std::min(least[c], thread_seconds() - own0);
                    slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - t0).count());
                }
                cpu = std::min(cpu, cpu_seconds() - cpu0);
            }
            const double slowest_own = *std::max_element(least.begin(), least.end());
            const double period = static_cast<double>(block) / RATE;
            std::printf("%6zu  %6zu  %17.3f  %10.3f  %9.3f  %17.2f  %18.3f\n", layers, block, cpu / seconds,
                        slowest * 1e3, period * 1e3, slowest_own / period, slowest_own * 1e3);
            // The threads that worked meanwhile (new ones counted from 0), per run.
            std::string busy;
            for (const auto& [tid, now] : threads()) {
                const auto was = before.find(tid);
                const double spent = (now.second - (was == before.end() ? 0.0 : was->second.second)) / REPEATS;
                if (spent >= 0.05) busy += "  " + now.first + " " + std::to_string(spent).substr(0, 5) + " s";
            }
            std::printf("        threads:%s\n", busy.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
