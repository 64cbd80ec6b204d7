// MIDI on real ports: this program is the far side of the test. It plays a keyboard and
// listens as a synthesiser through RtMidi clients of its own, while the library opens its
// ports by name on the same MIDI system (JACK, started by the calling script).
//   midi_jack_probe check   every check below; exit 0 when all hold
//   midi_jack_probe bench   MIDI-in to render latency and jitter over 200 notes
//   midi_jack_probe keys    a keyboard port "keys" that plays a note every 50 ms until
//                           its standard input closes (for the live application)
//   midi_jack_probe witness a synthesiser port "witness" that prints each message it gets,
//                           with its arrival in seconds, until its standard input closes
//   midi_jack_probe keyboard a keyboard port "keys" (client "far drums") that sends the
//                           bytes of each line of its standard input (hexadecimal,
//                           "90 3C 40") and answers "sent"
//   midi_jack_probe settled PORT COUNT  waits until PORT has COUNT connections in the graph
//                           the server runs: "settled", or "not settled" after 30 s
// Every wait is for the event it needs, bounded generously for a busy machine.
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "click_engine.hpp"
#include "rhombel/devices/install.hpp"
#include "rhombel/keytake/playing.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/sender.hpp"
#include "rhombel/midiout/shaped.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/player/base/transport.hpp"
#include "rhombel/midiout/midi_ports.hpp"

using namespace std::chrono_literals;
using rhombel_core::midi::EventKind;
using Clock = std::chrono::steady_clock;

namespace {

int failures = 0;
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The synthesiser at the far end: every message with its arrival time.
struct Witness {
    struct Got {
        Clock::time_point at;
        std::vector<unsigned char> bytes;
    };
    explicit Witness(const char* client = "far synth") : in(RtMidi::UNIX_JACK, client) {
        in.ignoreTypes(false, false, false);
        in.setCallback(&Witness::deliver, this);
        in.openVirtualPort("witness");
    }
    static void deliver(double, std::vector<unsigned char>* m, void* user) {
        auto* w = static_cast<Witness*>(user);
        std::lock_guard g(w->lock);
        w->got.push_back({Clock::now(), *m});
    }
    // Waits until `n` messages have come (false after 20 s); takes none.
    bool wait_for(std::size_t n) {
        for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
            std::lock_guard g(lock);
            if (got.size() >= n) return true;
        }
        return false;
    }
    // What has come, once `n` messages have or after 20 seconds.
    std::vector<Got> take(std::size_t n) {
        wait_for(n);
        return take();
    }
    std::vector<Got> take() {
        std::lock_guard g(lock);
        auto all = std::move(got);
        got.clear();
        return all;
    }
    std::mutex lock;
    std::vector<Got> got;
    // Last, so that it goes first: closing its client ends the calls to `deliver`, which
    // take the lock and add to the list.
    RtMidiIn in;
};

std::string hex(const std::vector<unsigned char>& b) {
    std::string s;
    char t[4];
    for (auto c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

struct Rig {
    Rig(std::uint32_t mode) {
        auto p = rhombel::player::Player::start(std::make_unique<test_support::ClickEngine>(log), 0.05, mode, 48000);
        if (!p) {
            std::printf("FAIL player: %s\n", p.error().c_str());
            std::exit(1);
        }
        player.emplace(std::move(*p));
        if (player->host_render) {
            player->stats->level_db = -6.0f;
            player->host_render->renderer->gain = 1.0f;
        }
    }
    rhombel::player::MidiInput input() {
        return {player->events, player->velocities, thru, player->live_take, player->clock, player->ahead};
    }
    std::shared_ptr<test_support::ClickLog> log = std::make_shared<test_support::ClickLog>();
    std::optional<rhombel::player::Player> player;
    std::shared_ptr<rhombel::midiout::ThruPort> thru = std::make_shared<rhombel::midiout::ThruPort>();
};

void send(RtMidiOut& out, const std::vector<unsigned char>& m) { out.sendMessage(&m); }

// The server's graph as seen from a client of the probe's own, which counts the server's
// cycles: a new connection carries messages once the server has taken it into the graph
// it runs, some cycles after the connection is made.
class Graph {
public:
    Graph() {
        client_ = jack_client_open("probe watch", JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        jack_set_process_callback(client_, &Graph::cycle, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Graph() {
        if (client_ == nullptr) return;
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Waits until `port` has at least `count` connections and the server has run a few
    // cycles since; false when that does not come within 30 s.
    bool settled(const std::string& port, int count = 1) {
        if (client_ == nullptr) return false;
        const auto until = Clock::now() + 30s;
        for (;; std::this_thread::sleep_for(2ms)) {
            if (Clock::now() > until) return false;
            const jack_port_t* p = jack_port_by_name(client_, port.c_str());
            if (p != nullptr && jack_port_connected(p) >= count) break;
        }
        for (const std::uint64_t seen = cycles_.load(); cycles_.load() < seen + 4; std::this_thread::sleep_for(1ms))
            if (Clock::now() > until) return false;
        return true;
    }

    // Waits until the server has run `count` more cycles; false when they do not come
    // within 30 s.
    bool cycles(std::uint64_t count) {
        if (client_ == nullptr) return false;
        const auto until = Clock::now() + 30s;
        for (const std::uint64_t seen = cycles_.load(); cycles_.load() < seen + count; std::this_thread::sleep_for(1ms))
            if (Clock::now() > until) return false;
        return true;
    }

private:
    static int cycle(jack_nframes_t, void* self) {
        static_cast<Graph*>(self)->cycles_.fetch_add(1);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    std::atomic<std::uint64_t> cycles_{0};
};

// A keyboard port "keys" of the probe's own. The MIDI library frees the port's ring buffer
// before it closes its JACK client, so a process cycle still running then reads freed
// memory: on a busy machine that crashed the probe as a keyboard went. The port is closed
// first (the cycles after that leave the buffer alone), and the keyboard goes once the
// server has run whole cycles since, which in synchronous mode means that the cycle that
// was running has ended.
class Keyboard {
public:
    Keyboard(const char* client, Graph& graph) : out(RtMidi::UNIX_JACK, client), graph_(graph) {
        out.openVirtualPort("keys");
    }
    ~Keyboard() {
        out.closePort();
        graph_.cycles(3);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    RtMidiOut out;

private:
    Graph& graph_;
};

// Checks that the connections to `port` carry messages.
void settle(Graph& graph, const std::string& port, int count = 1) {
    check(graph.settled(port, count), port + " is connected in the server's graph");
}

// A note from the keyboard sounds in a host-mode player at now + ahead.
void check_input(Graph& graph) {
    Rig rig(rhombel::player::HOST);
    Keyboard keyboard("far keyboard", graph);
    check(!rhombel::player::midi_ports().empty(), "input ports are listed");
    // The input's events pass through a channel of the probe's own on their way to the
    // player, so that the probe sees when the callback is done with the note.
    auto seen = std::make_shared<rhombel::player::Channel<rhombel::player::TimedEvent>>(16);
    rhombel::player::MidiInput input = rig.input();
    input.events = rhombel::player::Sender<rhombel::player::TimedEvent>(seen);
    auto c = rhombel::player::connect_midi_thru("KEYS", std::move(input));
    check(c.has_value(), "the keyboard's port opens by part of its name: " + (c ? c->name : c.error()));
    if (!c) return;
    settle(graph, "far keyboard:keys");
    auto missing = rhombel::player::connect_midi_thru("no such keyboard", rig.input());
    check(!missing && missing.error().starts_with("no MIDI input port matching 'no such keyboard' (there are: "),
          "an unknown input port is refused: " + (missing ? std::string("opened") : missing.error()));

    auto& h = *rig.player->host_render;
    std::vector<float> l(128), r(128);
    for (int i = 0; i < 10; ++i) h.render(l, r);  // the clock stands at 1280 from here
    const std::uint64_t at = rig.player->clock->now() + rig.player->ahead;
    rig.player->velocities->table[100].store(77);
    rig.player->live_take->begin();
    send(keyboard.out, {0x92, 60, 100});
    // The callback counts and records the note, then sends it on.
    rhombel::player::TimedEvent event{};
    bool came = false;
    for (auto until = Clock::now() + 20s; !(came = seen->pop(event)) && Clock::now() < until;)
        std::this_thread::sleep_for(2ms);
    check(came, "the note comes in");
    if (came) (void)rig.player->events.send(event);
    const auto took = rig.player->live_take->end();
    check(took && took->size() == 1 && (*took)[0] == rhombel::keytake::KeyTake::Entry(at, EventKind::NoteOn(60, 77)),
          "the key take records the note at now + ahead with the table's velocity");
    std::vector<std::uint64_t> clicks;
    for (std::uint64_t f = 1280; f < 1280 + 9600; f += 128) {
        h.render(l, r);
        for (std::size_t k = 0; k < 128; ++k)
            if (l[k] > 0.25f) clicks.push_back(f + k);
    }
    check(clicks.size() == 1 && clicks[0] == at + 240,
          "the note sounds at now + ahead (frame " + std::to_string(at) + ", after the limiter's 240)");
    check(!rig.log->events.empty() && rig.log->events[0].channel == 2 &&
              rig.log->events[0].kind == EventKind::NoteOn(60, 77),
          "on its channel with the table's velocity");
}

// Thru: the keyboard's note goes out of our out port to the far synth, shaped; a key take
// played back through thru arrives on the key channel on time.
void check_thru_and_take(Graph& graph, Witness& w) {
    Rig rig(rhombel::player::SILENT);
    Keyboard keyboard("far keyboard", graph);
    auto out = rhombel::midiout::connect("witness");
    check(out.has_value(), "the out port opens by name: " + (out ? out->second : out.error()));
    if (!out) return;
    {
        std::lock_guard g(rig.thru->lock);
        rig.thru->port = std::move(out->first);
        rig.thru->pass_input = true;
    }
    auto c = rhombel::player::connect_midi_thru("keys", rig.input());
    if (!c) return check(false, c.error());
    settle(graph, "far keyboard:keys");
    settle(graph, "far synth:witness");
    rig.player->velocities->table[100].store(90);
    w.take();
    send(keyboard.out, {0x95, 50, 100});
    auto got = w.take(1);
    check(got.size() == 1 && hex(got[0].bytes) == "95 32 5A",
          "thru sends the shaped note out: " + (got.empty() ? "nothing" : hex(got[0].bytes)));
    check(rig.log->events.empty(), "and the kit does not play it");

    auto take = std::make_shared<rhombel::keytake::PlayedTake>();
    take->events = {{0.0, EventKind::NoteOn(40, 60)}, {0.2, EventKind::NoteOff(40)}, {0.4, EventKind::NoteOn(41, 61)}};
    take->length = 0.5;
    auto loop = std::make_shared<std::atomic<bool>>(false);
    auto channel = std::make_shared<std::atomic<std::uint8_t>>(9);
    {
        auto playing = rhombel::keytake::play(
            rig.player->events, rig.thru, rig.player->clock, take, std::make_shared<std::atomic<bool>>(false),
            std::make_shared<std::atomic<bool>>(false), loop, channel, rig.player->ahead);
        for (auto until = Clock::now() + 20s; !playing.done->load() && Clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        check(playing.done->load(), "one pass of the take ends by itself");
    }
    got = w.take(4);
    std::string seen;
    for (auto& g : got) seen += hex(g.bytes) + "; ";
    check(got.size() == 4 && hex(got[0].bytes) == "99 28 3C" && hex(got[1].bytes) == "89 28 00" &&
              hex(got[2].bytes) == "99 29 3D" && hex(got[3].bytes) == "89 29 00",
          "the take goes out on the key channel, its held note released at the end: " + seen);
    if (got.size() == 4) {
        const double a = std::chrono::duration<double>(got[1].at - got[0].at).count();
        const double b = std::chrono::duration<double>(got[2].at - got[1].at).count();
        // Spaced as recorded, not sent in a burst; the exact timing is the bench's business.
        check(a > 0.1 && a < 0.4 && b > 0.1 && b < 0.4,
              "the take's events arrive about 0.2 s apart: " + std::to_string(a) + ", " + std::to_string(b));
    }
}

// The follower plays a file on our out port in step with the transport; a seek silences,
// then sends the pedal state at the new position before the events from there on. The
// file starts with two seconds of nothing, and the seek lands a second and a half before
// the next event: room for the follower to lock on, also on a busy machine.
void check_follower(Graph& graph, Witness& w) {
    Rig rig(rhombel::player::SILENT);
    auto out = rhombel::midiout::connect("WITNESS");
    if (!out) return check(false, out.error());
    settle(graph, "far synth:witness");
    const std::vector<rhombel_core::midi::Timed> file = {
        {2.10, 1, EventKind::Sustain(127)},   {2.20, 1, EventKind::NoteOn(60, 100)}, {2.30, 1, EventKind::Sustain(0)},
        {2.40, 1, EventKind::NoteOn(62, 90)}, {4.50, 1, EventKind::NoteOn(64, 80)},  {5.50, 1, EventKind::NoteOff(64)}};
    rhombel::midiout::Song song = {{2.10, {0xB1, 64, 127}}, {2.20, {0x91, 60, 100}}, {2.30, {0xB1, 64, 0}},
                                   {2.40, {0x91, 62, 90}},  {4.50, {0x91, 64, 80}},  {5.50, {0x81, 64, 0}}};
    auto transport = rhombel::player::Transport::start(file, rig.player->commands, rig.player->events,
                                                       rig.player->clock, rig.player->velocities, rig.player->ahead);
    transport.cells->to_player.store(false);  // MIDI out plays the file, the kit is muted
    auto flag = std::make_shared<std::atomic<bool>>(true);
    w.take();
    {
        auto sender = rhombel::midiout::Sender::start(
            song, std::make_unique<rhombel::midiout::Shaped>(std::move(out->first), rig.player->velocities),
            rhombel::midiout::follow(flag, transport));
        // The four events before 3.0 s, then the seek there; then the seek's silence, the
        // pedals at 3.0 s and the two events after it.
        w.wait_for(4);
        transport.seek(3.0);
        w.wait_for(10);
    }
    const auto got = w.take(11);
    std::vector<std::string> seen;
    seen.reserve(got.size());
    for (auto& g : got) seen.push_back(hex(g.bytes));
    const std::vector<std::string> expected = {"B1 40 7F", "91 3C 64", "B1 40 00", "91 3E 5A",  // followed
                                               "81 3C 00", "81 3E 00", "B1 40 00",              // the seek's silence
                                               "B1 40 00",                                      // pedals at 3.0 s
                                               "91 40 50", "81 40 00",                          // from 3.0 s on
                                               "B1 40 00"};                                     // released
    std::string all;
    for (auto& s : seen) all += s + "; ";
    check(seen == expected, "the out port carries the followed file: " + all);
    // The seek's all-off reaches the kit (as note-offs and pedals up); nothing of the file does.
    const bool quiet = std::none_of(rig.log->events.begin(), rig.log->events.end(), [](const test_support::Heard& h) {
        return h.kind.is_note_on() || (h.kind.tag != EventKind::Tag::NoteOff && h.kind.a != 0);
    });
    check(quiet, "the kit plays none of it while MIDI out follows");
    // The note at 4.5 s and its note-off a second later keep their spacing (not sent in
    // a burst).
    if (seen == expected) {
        const double gap = std::chrono::duration<double>(got[9].at - got[8].at).count();
        check(gap > 0.5 && gap < 1.5, "events keep their spacing: " + std::to_string(gap));
    }
}

void check_output_errors() {
    auto none = rhombel::midiout::connect("no such synth");
    check(!none && none.error().starts_with("no MIDI output port matching 'no such synth' (there are: ") &&
              none.error().find("witness") != std::string::npos,
          "an unknown out port is refused, naming those there are: " + (none ? std::string("opened") : none.error()));
}

int bench() {
    Graph graph;
    Rig rig(rhombel::player::HOST);
    Keyboard keyboard("far keyboard", graph);
    auto c = rhombel::player::connect_midi_thru("keys", rig.input());
    if (!c) {
        std::printf("%s\n", c.error().c_str());
        return 1;
    }
    settle(graph, "far keyboard:keys");
    Clock::time_point sent_at;
    // Latency: from the keyboard's send to the event in the player's channel, where the
    // render thread takes it on its next turn (host mode: the test renders on demand).
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        sent_at = Clock::now();
        send(keyboard.out, {0x90, 60, 100});
        for (;;) {
            if (auto e = rig.player->host_render->renderer->events.try_recv()) break;
            if (Clock::now() - sent_at > 200ms) break;
            std::this_thread::sleep_for(50us);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_at).count());
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + (i * 7919) % 4000));
    }
    std::sort(ms.begin(), ms.end());
    double mean = 0;
    for (double v : ms) mean += v;
    mean /= ms.size();
    double var = 0;
    for (double v : ms) var += (v - mean) * (v - mean);
    std::printf(
        "MIDI in over JACK dummy to the player's event channel, %zu notes: mean %.3f ms, median %.3f, "
        "p99 %.3f, max %.3f, jitter (sd) %.3f ms; render-ahead %.1f ms on top\n",
        ms.size(), mean, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), std::sqrt(var / ms.size()),
        rig.player->ahead * 1000.0 / 48000);
    return 0;
}

// The long-running ports take client names of their own: JACK may still hold a name the
// checks used a moment ago, and would then rename the new client ("far keyboard-01").
int keys() {
    Graph graph;
    Keyboard keyboard("far piano", graph);
    std::printf("keys ready\n");
    std::fflush(stdout);
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        while (std::getchar() != EOF) {
        }
        closed.store(true);
    });
    for (unsigned i = 0; !closed.load(); ++i) {
        send(keyboard.out, {0x90, static_cast<unsigned char>(36 + i % 12), 100});
        std::this_thread::sleep_for(50ms);
    }
    reader.join();
    return 0;
}

int keyboard() {
    Graph graph;
    Keyboard keyboard("far drums", graph);
    std::printf("keyboard ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::vector<unsigned char> m;
        for (char* at = line;;) {
            char* end = nullptr;
            const long b = std::strtol(at, &end, 16);
            if (end == at) break;
            m.push_back(static_cast<unsigned char>(b));
            at = end;
        }
        if (!m.empty()) keyboard.out.sendMessage(&m);
        std::printf("sent\n");
        std::fflush(stdout);
    }
    return 0;
}

int witness() {
    Witness w("far listener");
    std::printf("witness ready\n");
    std::fflush(stdout);
    const auto t0 = Clock::now();
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        while (std::getchar() != EOF) {
        }
        closed.store(true);
    });
    while (!closed.load()) {
        for (const auto& g : w.take())
            std::printf("%.4f %s\n", std::chrono::duration<double>(g.at - t0).count(), hex(g.bytes).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(5ms);
    }
    reader.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each line goes out as it is written: the calling script reads a pipe, and a probe
    // that crashes still leaves the checks it made.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rhombel::devices::install();
    const std::string mode = argc > 1 ? argv[1] : "check";
    check(std::strcmp(rhombel::midiout::midi_system(), "JACK") == 0,
          std::string("the ports are on ") + rhombel::midiout::midi_system());
    if (mode == "bench") return bench();
    if (mode == "keys") return keys();
    if (mode == "witness") return witness();
    if (mode == "keyboard") return keyboard();
    if (mode == "settled" && argc > 3) {
        Graph graph;
        const bool settled = graph.settled(argv[2], std::atoi(argv[3]));
        std::printf("%s\n", settled ? "settled" : "not settled");
        return settled ? 0 : 1;
    }
    Graph graph;
    Witness w;
    check_input(graph);
    check_thru_and_take(graph, w);
    check_follower(graph, w);
    check_output_errors();
    std::printf("%s\n", failures == 0 ? "all held" : "FAILED");
    return failures == 0 ? 0 : 1;
}
