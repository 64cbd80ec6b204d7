// The live application without a window: builds an App in silent output (exclusive
// output when asked, which falls back to silent), ticks it every 10 ms and ends after
// the given seconds or on SIGINT/SIGTERM; its MIDI ports are the machine's. Prints the
// status line when it changes, the open MIDI input, and after the App is gone and the
// layer pool taken down the number of threads left in the process. Tests drive the live
// program through it; with --actions, each line "action CODE [SLOT [VALUE]]" on standard
// input runs one action ("layers" prints the slots the mixer holds, "file PATH" opens a
// MIDI file stopped, "key NOTE VELOCITY" presses a key of the screen's keyboard, velocity
// 0 lets it go, "clock" prints the player's clock in seconds, "ports" prints the MIDI
// ports listed to listen to and to send to, "inputs: A|B" and "outputs: C|D", and "mark"
// prints "mark" once the status that lines before it brought has been printed);
// --keys prints what becomes of each note that comes in; --layer N turns slot N on as well.
// "take playing: yes" / "no" says when the keyboard's take starts and stops playing; at the
// end, "late notes: N" is how many events reached the player after their block began.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "rhombel/devices/install.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/midiout/midi_ports.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"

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

// The threads of the process.
std::size_t threads_now() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The slots the running player's mixer holds a layer in, as letters.
std::string mixer_slots(const rhombel::live::App& app) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto got = answer->get_future();
    app.player->layers([answer](rhombel_core::stream::layers::LayerMix& m) {
        std::string s;
        for (std::size_t i = 0; i < 4; ++i)
            if (m.slots[i]) s += static_cast<char>('A' + i);
        answer->set_value(s);
    });
    if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "?";
    return got.get();
}

// With --keys: what the player does with the notes that come in. A key take runs on each
// player; each note that arrives prints the velocity in and out, the frame it was stamped
// for (the take's entry), and the frame each layer slot sounded it at (the heard keys).
// The input's callback sets the last-note word before it records the note in the take
// and hands it to the player, so the take is read once a slot has sounded the note: by
// then it holds it. Read as soon as the word changed, it could end a moment before the
// note was recorded, and the note's entry never showed.
struct KeyWatch {
    const void* clock = nullptr;
    std::uint32_t last_note = 0;
    bool take_due = false;  // a note came in; its take entry is printed once it is heard
    std::array<std::optional<std::uint64_t>, 4> stamps{};

    void step(rhombel::live::App& app) {
        auto& p = *app.player;
        if (p.clock.get() != clock) {
            clock = p.clock.get();
            last_note = 0;
            take_due = false;
            stamps = {};
            p.live_take->begin();
            std::printf("player: delay %.3f, ahead %llu\n", app.delay_seconds,
                        static_cast<unsigned long long>(p.ahead));
        }
        const std::uint32_t word = p.velocities->last_note.load();
        if (word != last_note) {
            last_note = word;
            take_due = true;
            std::printf("note: in %u out %u\n", (word >> 8) & 0xFF, word & 0xFF);
        }
        const auto heard = p.keys->at(p.clock->now());
        bool sounded = false;
        for (std::size_t i = 0; i < 4; ++i) sounded = sounded || (heard.stamps[i] && heard.stamps[i] != stamps[i]);
        if (take_due && sounded) {
            take_due = false;
            if (auto take = p.live_take->end())
                for (const auto& [frame, kind] : *take)
                    if (kind.is_note_on())
                        std::printf("take: %llu note %u velocity %u\n", static_cast<unsigned long long>(frame),
                                    kind.key(), kind.velocity());
            p.live_take->begin();
        }
        for (std::size_t i = 0; i < 4; ++i)
            if (heard.stamps[i] && heard.stamps[i] != stamps[i]) {
                stamps[i] = heard.stamps[i];
                std::printf("heard: slot %c at %llu\n", static_cast<char>('A' + i),
                            static_cast<unsigned long long>(*heard.stamps[i]));
            }
        std::fflush(stdout);
    }
};

// Runs the actions of the complete lines waiting on standard input; never waits. A line
// "layers" prints the slots the player's mixer holds, "file PATH" opens the file stopped,
// "key NOTE VELOCITY" holds or lets go a key, "clock" prints the player's clock, "ports"
// the MIDI ports listed; true when a "mark" was among them.
bool take_actions(rhombel::live::App& app, std::string& pending) {
    bool mark = false;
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
        if (line.str() == "layers") {
            std::printf("layers: %s\n", mixer_slots(app).c_str());
            std::fflush(stdout);
            continue;
        }
        if (line.str() == "mark") {
            mark = true;
            continue;
        }
        if (line.str() == "ports") {
            auto joined = [](const std::vector<std::string>& names) {
                std::string out;
                for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
                return out;
            };
            std::printf("inputs: %s\noutputs: %s\n", joined(rhombel::midiout::midi_sources()).c_str(),
                        joined(rhombel::midiout::midi_destinations()).c_str());
            std::fflush(stdout);
            continue;
        }
        if (line.str() == "clock") {
            std::printf("clock %.4f\n", static_cast<double>(app.player->clock->now()) / app.player->clock->rate);
            std::fflush(stdout);
            continue;
        }
        if (line.str().starts_with("file ")) {
            app.load_file(line.str().substr(5), false);
            continue;
        }
        if (!(line >> word >> code)) continue;
        if (word == "action") {
            line >> slot >> value;
            app.run_action(rhombel::live::Action{static_cast<std::uint8_t>(code), slot, value});
        } else if (word == "key") {
            line >> value;
            app.hold_key_at(value > 0, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(value));
        }
    }
    return mark;
}

}  // namespace

int main(int argc, char** argv) {
    rhombel::devices::install();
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
    bool keys = false;
    std::vector<std::size_t> layers;
    std::string file, level, ending, until;
    std::vector<std::string> acts, presses;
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
    cli.add_flag("--keys", keys);
    cli.add_option("--layer", layers)->check(CLI::Range(1, 3));
    // A MIDI file opened at start; actions and on-screen keys at given times; the level
    // and ending of written files; an end as soon as the status line holds a text.
    cli.add_option("--file", file);
    cli.add_option("--act", acts, "SECONDS:CODE[:VALUE], the action's slot and value both VALUE");
    cli.add_option("--key", presses, "SECONDS:NOTE:VELOCITY, velocity 0 lets the key go");
    cli.add_option("--level", level);
    cli.add_option("--ending", ending);
    cli.add_option("--until", until);
    CLI11_PARSE(cli, argc, argv);
    if (!settings.empty()) args.settings = settings;
    if (!preset_file.empty()) args.sound.preset_file = preset_file;
    if (!home.empty()) args.home = home;
    if (!file.empty()) args.midi_file = file;
    struct Timed {
        double at = 0;
        int code = 0;  // -1: a key
        double a = 0, b = 0;
        bool done = false;
    };
    std::vector<Timed> plan;
    for (const std::string& t : acts) {
        Timed x;
        if (std::sscanf(t.c_str(), "%lf:%d:%lf", &x.at, &x.code, &x.a) < 2) {
            std::printf("error: --act %s\n", t.c_str());
            return 2;
        }
        plan.push_back(x);
    }
    for (const std::string& t : presses) {
        Timed x;
        x.code = -1;
        if (std::sscanf(t.c_str(), "%lf:%lf:%lf", &x.at, &x.a, &x.b) != 3) {
            std::printf("error: --key %s\n", t.c_str());
            return 2;
        }
        plan.push_back(x);
    }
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
        if (!level.empty()) {
            const auto l = rhombel_core::loudness::find_file_level(level);
            if (!l) {
                std::printf("error: --level %s\n", level.c_str());
                return 2;
            }
            (*app)->file_level = *l;
        }
        if (!ending.empty()) (*app)->ring_out = ending == "ring out";
        std::string shown = (*app)->status;
        std::printf("status: %s\n", shown.c_str());
        const rhombel::live::App& a = **app;
        std::printf("ready: osc %u, mode %u, delay %.3f, sliders %u, dynamics %g, sound %s\n",
                    a.osc ? static_cast<unsigned>(a.osc->port) : 0u, a.output_mode, a.delay_seconds,
                    static_cast<unsigned>(a.sliders), a.dynamics_setting, a.preset_name.c_str());
        if (a.midi_input) std::printf("midi in: %s\n", a.midi_input->c_str());
        std::fflush(stdout);
        for (const std::size_t slot : layers) (*app)->toggle_layer(slot);
        KeyWatch watch;
        const auto began = std::chrono::steady_clock::now();
        const auto end = began + std::chrono::duration<double>(seconds);
        std::string pending;
        bool take_playing = false;
        while (!stop_asked.load() && std::chrono::steady_clock::now() < end) {
            const bool mark = actions && take_actions(**app, pending);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            for (Timed& x : plan) {
                if (x.done || t < x.at) continue;
                x.done = true;
                if (x.code < 0) {
                    (*app)->hold_key_at(x.b > 0, static_cast<std::uint8_t>(x.a), static_cast<std::uint8_t>(x.b));
                } else {
                    rhombel::live::Action action;
                    action.code = static_cast<std::uint8_t>(x.code);
                    action.slot = static_cast<std::size_t>(x.a < 0 ? 0 : x.a);
                    action.value = x.a;
                    (*app)->run_action(action);
                }
            }
            ++(*app)->frame_count;
            (*app)->tick();
            if (keys) watch.step(**app);
            if ((*app)->dialog)
                if (const auto* saved = std::get_if<rhombel::live::Dialog::AudioSaved>(&(*app)->dialog->kind)) {
                    const std::string said = saved->note;
                    std::printf("audio saved: %s\nmessage: %s\n", saved->path.c_str(), said.c_str());
                    std::fflush(stdout);
                    (*app)->dialog.reset();
                    if (!until.empty() && said.find(until) != std::string::npos) break;
                }
            if ((*app)->status != shown) {
                shown = (*app)->status;
                std::printf("status: %s\n", shown.c_str());
                std::fflush(stdout);
                if (!until.empty() && shown.find(until) != std::string::npos) break;
            }
            if ((*app)->take_playing.has_value() != take_playing) {
                take_playing = !take_playing;
                std::printf("take playing: %s\n", take_playing ? "yes" : "no");
                std::fflush(stdout);
            }
            if (mark) {
                std::printf("mark\n");
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (build_at_end) (*app)->start_build_slot(0);
        if (details) std::printf("details:\n%s\nend of details\n", (*app)->details().c_str());
        if ((*app)->player)
            std::printf("late notes: %llu\n",
                        static_cast<unsigned long long>((*app)->player->stats->late_notes.load()));
        std::printf("threads before take-down: %zu\n", threads_now());
    }
    // The layer pool is the process's own and would live until the process ends, whatever
    // App comes and goes, and so would the threading library's workers under it: those that
    // only ever rendered offline (a part render's) and those that came up too late to take
    // a job when the pool started keep the program's name. Nothing uses the pool once the
    // App is gone, so it is taken down here as a plug-in's unload takes it down (it cannot
    // be while a thread the App left running still renders offline); what remains then is
    // what the App left running. A joined thread's entry under /proc leaves a moment after
    // the join returns (on a busy machine a longer moment); a thread still running stays.
    auto* pool = rhombel_core::stream::layers::POOL.get();
    bool pool_down = pool == nullptr;
    for (int i = 0; i < 2000; ++i) {
        if (!pool_down) pool_down = pool->stop_and_wait();
        if (pool_down && threads_now() <= 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("threads after take-down: %zu\n", threads_now());
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::printf("thread: %s", thread_name(it->path()).c_str());
    }
    return 0;
}
