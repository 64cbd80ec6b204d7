// A small host for the OSC end-to-end test: the server on a port, with a player stand-in
// that prints every event it is sent. Standard input takes "reduction DB" (the limiter
// reduction the reports will see), "route" / "unroute" (a MIDI route printing what it
// sends) and "takes" (how often the reports have asked for the reduction so far); each
// line is answered "ok LINE" once done. End of input stops the server and prints the
// counters.
//
//   osc_host PORT  ->  "port N", then "event TIME CHANNEL TAG A B", "all_off",
//                      "midi B0 B1 B2 MS" (routed: bytes and ms since start), "takes N",
//                      "ok LINE", "stopped M I D R" (acted on, ignored, dropped, refused)
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "rhombel/osc/osc_in.hpp"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point START = Clock::now();
std::mutex g_out;

__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    std::lock_guard lock(g_out);
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

class Printed : public rhombel::osc::PlayerSide {
public:
    // The clock runs at 48 kHz from the start; events are stamped 960 frames (20 ms) ahead.
    std::uint64_t stamp() const noexcept override {
        return static_cast<std::uint64_t>(std::chrono::duration<double>(Clock::now() - START).count() * 48000) + 960;
    }
    double rate() const noexcept override { return 48000; }
    void event(std::uint64_t time, std::uint8_t channel, rhombel_core::midi::EventKind k) noexcept override {
        say("event %llu %u %u %u %u\n", static_cast<unsigned long long>(time), channel, static_cast<unsigned>(k.tag),
            k.a, k.b);
    }
    void all_off() noexcept override { say("all_off\n"); }
    std::uint8_t velocity(std::uint8_t v) noexcept override { return v; }
    float take_reduction() noexcept override {
        takes.fetch_add(1);
        return reduction.exchange(0);
    }
    std::atomic<float> reduction{0};
    std::atomic<unsigned long long> takes{0};
};

class PrintedSink : public rhombel::midiout::Sink {
public:
    bool send(std::array<std::uint8_t, 3> m) noexcept override {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - START).count();
        say("midi %u %u %u %.1f\n", m[0], m[1], m[2], ms);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: osc_host PORT\n");
        return 2;
    }
    auto player = std::make_shared<Printed>();
    auto in = rhombel::osc::listen(player, static_cast<std::uint16_t>(std::stoi(argv[1])), "Rhombel",
                                   rhombel::osc::vivid_colour_finder());
    if (!in) {
        std::fprintf(stderr, "%s\n", in.error().c_str());
        return 2;
    }
    say("port %u\n", in->port);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("reduction ")) player->reduction = std::stof(line.substr(10));
        if (line == "route") in->route(std::make_unique<PrintedSink>());
        if (line == "unroute") in->route(nullptr);
        if (line == "takes") say("takes %llu\n", player->takes.load());
        say("ok %s\n", line.c_str());
    }
    const auto m = in->messages->load(), i = in->ignored->load(), d = in->dropped(), r = in->refused->load();
    { rhombel::osc::OscIn gone = std::move(*in); }
    say("stopped %llu %llu %llu %llu\n", static_cast<unsigned long long>(m), static_cast<unsigned long long>(i),
        static_cast<unsigned long long>(d), static_cast<unsigned long long>(r));
    return 0;
}
