// The live application without a window: builds an App in silent output (exclusive
// output when asked, which falls back to silent), ticks it every 10 ms and ends after
// the given seconds or on SIGINT/SIGTERM; its MIDI ports are the machine's. Prints the
// status line when it changes, the open MIDI input, and after the App is gone the number
// of threads left in the process. Tests drive the live program through it; with
// --actions, each line "action CODE [SLOT [VALUE]]" on standard input runs one action.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "rhombel/live/app/app.hpp"

namespace {

std::atomic<bool> stop_asked{false};

void on_signal(int) { stop_asked.store(true); }

std::string thread_name(const std::filesystem::path& task) {
    char name[64] = {0};
    if (std::FILE* f = std::fopen((task / "comm").c_str(), "r")) {
        if (std::fgets(name, sizeof name, f) == nullptr) name[0] = 0;
        std::fclose(f);
    }
    return name;
}

// The threads of the process, less the layer pool's: that pool is the process's own and
// lives until the process ends, whatever App comes and goes.
std::size_t threads_now() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (!thread_name(it->path()).starts_with("rhombel layer")) ++n;
    return n;
}

// Runs the actions of the complete lines waiting on standard input; never waits.
void take_actions(rhombel::live::App& app, std::string& pending) {
    pollfd p{0, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
        char buffer[512];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::istringstream line(pending.substr(0, end));
        pending.erase(0, end + 1);
        std::string word;
        unsigned code = 0;
        std::size_t slot = 0;
        double value = 0;
        if (line >> word >> code && word == "action") {
            line >> slot >> value;
            app.run_action(rhombel::live::Action{static_cast<std::uint8_t>(code), slot, value});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    rhombel::live::LiveArgs args;
    args.silent = true;
    args.fallback_silent = true;
    double seconds = 1;
    std::string settings, preset_file, home;
    unsigned osc = 0;
    bool exclusive = false;
    bool build_at_end = false;
    bool details = false;
    bool actions = false;
    CLI::App cli("rhombel live application, headless");
    cli.add_option("--settings", settings);
    cli.add_option("--osc-in", osc)->check(CLI::Range(0, 65535));
    cli.add_option("--seconds", seconds);
    cli.add_option("--preset", args.sound.preset);
    cli.add_option("--preset-file", preset_file);
    cli.add_option("--home", home);
    cli.add_option("--delay", args.delay);
    cli.add_option("--midi-in", args.midi_in);
    cli.add_option("--midi-out", args.midi_out);
    cli.add_flag("--exclusive", exclusive);
    cli.add_flag("--build-at-end", build_at_end);
    cli.add_flag("--details", details);
    cli.add_flag("--actions", actions);
    CLI11_PARSE(cli, argc, argv);
    if (!settings.empty()) args.settings = settings;
    if (!preset_file.empty()) args.sound.preset_file = preset_file;
    if (!home.empty()) args.home = home;
    args.osc_in = static_cast<std::uint16_t>(osc);
    if (exclusive) {
        args.exclusive = true;
        args.silent = false;
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    {
        rhombel::live::Hooks hooks;
        hooks.midi = rhombel::live::MidiPorts::system();
        auto app = rhombel::live::App::make(args, std::move(hooks));
        if (!app) {
            std::printf("error: %s\n", app.error().c_str());
            return 2;
        }
        std::string shown = (*app)->status;
        std::printf("status: %s\n", shown.c_str());
        const rhombel::live::App& a = **app;
        std::printf("ready: osc %u, mode %u, delay %.3f, sliders %u, dynamics %g, sound %s\n",
                    a.osc ? static_cast<unsigned>(a.osc->port) : 0u, a.output_mode, a.delay_seconds,
                    static_cast<unsigned>(a.sliders), a.dynamics_setting, a.preset_name.c_str());
        if (a.midi_input) std::printf("midi in: %s\n", a.midi_input->c_str());
        std::fflush(stdout);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string pending;
        while (!stop_asked.load() && std::chrono::steady_clock::now() < end) {
            if (actions) take_actions(**app, pending);
            ++(*app)->frame_count;
            (*app)->tick();
            if ((*app)->status != shown) {
                shown = (*app)->status;
                std::printf("status: %s\n", shown.c_str());
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (build_at_end) (*app)->start_build_slot(0);
        if (details) std::printf("details:\n%s\nend of details\n", (*app)->details().c_str());
        std::printf("threads before take-down: %zu\n", threads_now());
    }
    // A joined thread's entry under /proc leaves a moment after the join returns; a
    // thread still running stays.
    for (int i = 0; i < 100 && threads_now() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("threads after take-down: %zu\n", threads_now());
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::printf("thread: %s", thread_name(it->path()).c_str());
    }
    return 0;
}
