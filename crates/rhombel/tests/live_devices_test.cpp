// The live program's devices: which port a name means, the MIDI input with its curve per
// port, MIDI out with thru, the OSC route and the open file's sender, and the player
// restart for another delay,
// through an App on a silent player of a logging engine and MIDI ports of our own.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/osc/osc_in.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace {

using namespace rhombel::live;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path fresh(const std::string& name) { return test_support::fresh_dir(name); }

// What each opened output connection received, by port name and connection number.
struct Sent {
    std::mutex lock;
    std::vector<std::pair<std::string, std::shared_ptr<std::vector<Bytes>>>> connections;
    std::shared_ptr<std::vector<Bytes>> last(const std::string& port) {
        std::lock_guard g(lock);
        for (auto it = connections.rbegin(); it != connections.rend(); ++it)
            if (it->first == port) return it->second;
        return nullptr;
    }
    std::size_t opened(const std::string& port) {
        std::lock_guard g(lock);
        return static_cast<std::size_t>(
            std::count_if(connections.begin(), connections.end(), [&](const auto& c) { return c.first == port; }));
    }
};

struct Wire final : rhombel::midiout::Port {
    std::shared_ptr<Sent> sent;
    std::shared_ptr<std::vector<Bytes>> log;
    bool send_raw(std::span<const std::uint8_t> bytes) noexcept override {
        std::lock_guard g(sent->lock);
        log->emplace_back(bytes.begin(), bytes.end());
        return true;
    }
};

// MIDI ports the test lists and changes: inputs open (by the one rule) without a device,
// outputs open as wires that keep what they are sent.
struct Ports {
    std::shared_ptr<std::vector<std::string>> inputs = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> outputs = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    std::shared_ptr<std::vector<std::string>> inputs_opened = std::make_shared<std::vector<std::string>>();
    // How long opening an output takes (a JACK port can take tens of milliseconds).
    std::shared_ptr<std::chrono::milliseconds> open_time = std::make_shared<std::chrono::milliseconds>(0);

    MidiPorts seam() const {
        MidiPorts p;
        p.inputs = [i = inputs] { return *i; };
        p.outputs = [o = outputs] { return *o; };
        p.open_input = [i = inputs, opened = inputs_opened](
                           std::string_view name,
                           const rhombel::player::MidiInput&) -> rhombel_core::Result<rhombel::player::MidiConnection> {
            const auto at = rhombel::midiout::pick(*i, std::string(name));
            if (!at) return rhombel_core::fail("no MIDI input port matching '{}'", name);
            opened->push_back((*i)[*at]);
            return rhombel::player::MidiConnection{nullptr, (*i)[*at]};
        };
        p.open_output = [o = outputs, s = sent, t = open_time](std::string_view name)
            -> rhombel_core::Result<std::pair<std::unique_ptr<rhombel::midiout::Port>, std::string>> {
            std::this_thread::sleep_for(*t);
            const auto at = rhombel::midiout::pick(*o, std::string(name));
            if (!at) return rhombel_core::fail("no MIDI output port matching '{}'", name);
            auto wire = std::make_unique<Wire>();
            wire->sent = s;
            wire->log = std::make_shared<std::vector<Bytes>>();
            {
                std::lock_guard g(s->lock);
                s->connections.emplace_back((*o)[*at], wire->log);
            }
            return std::make_pair(std::unique_ptr<rhombel::midiout::Port>(std::move(wire)), (*o)[*at]);
        };
        return p;
    }
};

struct Rig {
    explicit Rig(const fs::path& folder = {}) {
        Hooks hooks;
        hooks.build = [log = log](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            return EnginePtr(std::make_unique<test_support::ClickEngine>(log));
        };
        hooks.now = [t = time] { return *t; };
        hooks.midi = ports.seam();
        app = App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
        auto p = rhombel::player::Player::start(std::make_unique<rhombel_core::stream::layers::LayerMix>(48000.0), 0.02,
                                                rhombel::player::SILENT, 0);
        EXPECT_TRUE(p) << p.error();
        app->player.emplace(std::move(*p));
        app->output_mode = rhombel::player::SILENT;
        if (!folder.empty()) app->settings_path = folder / "settings.json";
    }
    // One tick a second later, so the port watch runs.
    void second() {
        *time += std::chrono::seconds(1);
        app->tick();
    }
    void listen_osc() {
        auto server = rhombel::osc::listen(rhombel::osc::player_side(*app->player), 0, "Rhombel",
                                           rhombel::osc::vivid_colour_finder());
        ASSERT_TRUE(server) << server.error();
        app->osc.emplace(std::move(*server));
    }
    std::shared_ptr<test_support::ClickLog> log = std::make_shared<test_support::ClickLog>();
    std::shared_ptr<Clock::time_point> time = std::make_shared<Clock::time_point>(Clock::now());
    Ports ports;
    std::unique_ptr<App> app;
};

const std::string product_name(rhombel::product::current().name);

// Sustain off and all notes off on each channel, in channel order.
std::vector<Bytes> silence() {
    std::vector<Bytes> out;
    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        out.push_back({static_cast<std::uint8_t>(0xB0 + ch), 64, 0});
        out.push_back({static_cast<std::uint8_t>(0xB0 + ch), 123, 0});
    }
    return out;
}

// How many times the port was left silent: the farewell's 32 messages, counted over all
// its connections.
std::size_t farewells(Sent& sent, const std::string& port) {
    const std::vector<Bytes> said = silence();
    std::lock_guard g(sent.lock);
    std::size_t n = 0;
    for (const auto& [name, log] : sent.connections) {
        if (name != port) continue;
        for (auto at = log->begin(); (at = std::search(at, log->end(), said.begin(), said.end())) != log->end();
             at += static_cast<std::ptrdiff_t>(said.size()))
            ++n;
    }
    return n;
}

// ---------------------------------------------------------------- the port rule

TEST(LivePorts, OneRuleSaysWhichPortANameMeans) {
    const std::vector<std::string> names = {
        "USB MIDI 2", "USB MIDI",         "nanoKEY2:nanoKEY2 MIDI 1 28:0", "Midi Through:Midi Through Port-0 14:0",
        "Ärger Port", "far keyboard:keys"};
    using Pick = std::optional<std::size_t>;
    const struct {
        const char* wanted;
        Pick any;   // opening by a typed or kept name
        Pick same;  // waiting for the port that went away
    } cases[] = {
        {"usb midi", 1, 1},  // an equal name wins over an earlier one that contains it
        {"USB", 0, std::nullopt},
        {"nanokey", 2, std::nullopt},
        {"nanoKEY2:nanoKEY2 MIDI 1", 2, 2},       // kept without ALSA's numbers
        {"nanoKEY2:nanoKEY2 MIDI 1 24:0", 2, 2},  // kept with numbers the port no longer has
        {"NANOKEY2:NANOKEY2 MIDI 1 28:0", 2, 2},
        {"ärger port", 4, 4},  // any case, beyond ASCII
        {"ÄRGER PORT", 4, 4},
        {"KEYS", 5, std::nullopt},
        {"far keyboard:keys", 5, 5},
        {"", 0, std::nullopt},
        {"USB MIDI 3", std::nullopt, std::nullopt},
        {"Through Port-0 15:0", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rhombel::midiout::pick(names, c.wanted), c.any) << c.wanted;
        EXPECT_EQ(rhombel::midiout::pick_same(names, c.wanted), c.same) << c.wanted;
        EXPECT_EQ(holds_port(names, c.wanted), c.same.has_value()) << c.wanted;
    }

    const struct {
        const char* listed;
        const char* kept;
    } kept[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"nanoKEY2:nanoKEY2 MIDI 1 128:0", "nanoKEY2:nanoKEY2 MIDI 1"},
        {"far keyboard:keys", "far keyboard:keys"},  // JACK names carry no numbers
        {"Port 1", "Port 1"},
        {"Synth 1:x", "Synth 1:x"},
        {"12:3", "12:3"},
        {"Synth  20:1", "Synth"},
        {"", ""},
    };
    for (const auto& k : kept) EXPECT_EQ(rhombel::midiout::kept_port_name(k.listed), k.kept) << k.listed;
}

// ---------------------------------------------------------------- input and curves

THREADED_TEST(LiveDevices, TheInputOpensByTheRuleAndComesBackAsTheSamePort) {
    const auto folder = fresh("input");
    Rig rig(folder);
    App& app = *rig.app;
    *rig.ports.inputs = {"Korg A", "korg B", "USB MIDI 2", "USB MIDI"};

    app.connect_midi("KORG");
    EXPECT_EQ(app.midi_input, "Korg A");
    EXPECT_EQ(app.status, "Listening to Korg A.");
    app.connect_midi("usb midi");
    EXPECT_EQ(app.midi_input, "USB MIDI");
    app.connect_midi("Yamaha");
    EXPECT_EQ(app.status, "No MIDI input matching 'Yamaha'.");
    EXPECT_FALSE(app.midi_input);  // closed whatever the outcome

    // Lost and back: only the port that went away opens again, not one containing its name.
    app.connect_midi("USB MIDI");
    *rig.ports.inputs = {"USB MIDI 2"};
    rig.second();
    EXPECT_EQ(app.status, fmt::format("The MIDI port \u201cUSB MIDI\u201d is disconnected. {} listens to it again as "
                                      "soon as it's back.",
                                      product_name));
    EXPECT_EQ(app.wanted_input, "USB MIDI");
    rig.second();
    EXPECT_FALSE(app.midi_input);
    *rig.ports.inputs = {"USB MIDI 2", "usb midi"};
    rig.second();
    EXPECT_EQ(app.midi_input, "usb midi");
    EXPECT_EQ(app.status, "Listening to USB MIDI again.");
    EXPECT_FALSE(app.wanted_input);

    // An ALSA port back under new client numbers is the same port.
    *rig.ports.inputs = {"Keys:Keys MIDI 1 24:0"};
    app.connect_midi("keys");
    *rig.ports.inputs = {};
    rig.second();
    *rig.ports.inputs = {"Keys:Keys MIDI 1 28:0"};
    rig.second();
    EXPECT_EQ(app.midi_input, "Keys:Keys MIDI 1 28:0");

    // Reconnecting a kept name: the whole name only, else it is wanted and said.
    app.midi_connection.reset();
    app.midi_input.reset();
    app.status = "Before.";
    app.reconnect_midi("Keys:Keys MIDI");
    EXPECT_FALSE(app.midi_input);
    EXPECT_EQ(app.status, fmt::format("Before. The MIDI port \u201cKeys:Keys MIDI\u201d isn't connected. {} listens to "
                                      "it as soon as it's there, or choose another.",
                                      product_name));
    app.reconnect_midi("keys:keys midi 1");
    EXPECT_EQ(app.midi_input, "Keys:Keys MIDI 1 28:0");

    // The list's answer keeps the name without its numbers.
    app.dialog = Dialog{
        Dialog::List{1, "MIDI input", {{"", "(no MIDI input)"}, {"Keys:Keys MIDI 1 28:0", "x"}}, ListKind::MidiIn}};
    app.confirm_dialog();
    EXPECT_EQ(setting(*app.settings_path, "midi_in"), "Keys:Keys MIDI 1");
}

THREADED_TEST(LiveDevices, EachPortHasItsOwnCurve) {
    const auto folder = fresh("curves");
    Rig rig(folder);
    App& app = *rig.app;
    const auto path = *app.settings_path;
    *rig.ports.inputs = {"Pads:Pads MIDI 1 24:0", "Keys", "Broken"};
    EXPECT_EQ(keep_setting(path, "touch:Pads:Pads MIDI 1",
                           "linear 0.500 10 100 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 "
                           "0.8750 1.0000"),
              "");
    EXPECT_EQ(keep_setting(path, "touch:Broken", "linear 0.5 0 127 0 0 0 0 0 0 0 0"), "");  // softest 0 is refused
    EXPECT_EQ(keep_setting(path, "touch:", "fixed 0.500 64 64 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000"),
              "");
    auto& table = app.player->velocities->table;

    app.connect_midi("pads");
    EXPECT_EQ(app.touch_port, "Pads:Pads MIDI 1");
    EXPECT_EQ(table[1].load(), 10);
    EXPECT_EQ(table[127].load(), 100);
    EXPECT_EQ(table[64].load(), 55);  // 10 + 90 * 63/126, rounded

    app.connect_midi("keys");  // nothing kept for it: the default curve
    EXPECT_EQ(app.touch_port, "Keys");
    EXPECT_EQ(app.touch, rhombel::touch::Touch{});
    EXPECT_EQ(table[64].load(), 64);
    app.connect_midi("broken");
    EXPECT_EQ(app.touch, rhombel::touch::Touch{});

    // No port: the curve kept under "touch:" alone.
    app.dialog = Dialog{Dialog::List{0, "MIDI input", {{"", "(no MIDI input)"}}, ListKind::MidiIn}};
    app.confirm_dialog();
    EXPECT_EQ(app.touch_port, "");
    EXPECT_EQ(table[1].load(), 64);
    EXPECT_EQ(table[127].load(), 64);

    // An edit is kept for its port, once; the table follows at once. Falling curves fall.
    app.connect_midi("keys");
    rhombel::touch::Touch falling;
    falling.softest = 100;
    falling.loudest = 20;
    app.set_touch(falling);
    EXPECT_EQ(table[1].load(), 100);
    EXPECT_EQ(table[127].load(), 20);
    EXPECT_EQ(setting(path, "touch:Keys"), falling.text());
    fs::remove(path);
    app.set_touch(falling);
    EXPECT_FALSE(fs::exists(path));  // the same curve again writes nothing
    app.connect_midi("pads");
    app.connect_midi("keys");
    EXPECT_EQ(app.touch, rhombel::touch::Touch{});  // the file is gone: the default again

    // Without a settings file (the plug-in) every port has the default curve.
    app.settings_path.reset();
    app.connect_midi("pads");
    EXPECT_EQ(app.touch, rhombel::touch::Touch{});
}

// ---------------------------------------------------------------- MIDI out and thru

THREADED_TEST(LiveDevices, MidiOutRoutesOscAndThruAndLeavesThePortSilentWhenOff) {
    const auto folder = fresh("out");
    Rig rig(folder);
    App& app = *rig.app;
    *rig.ports.outputs = {"Synth", "Other"};
    app.midi_out_port = "synth";

    // Nothing to send yet.
    app.set_midi_out(true);
    EXPECT_FALSE(app.midi_out_on);
    EXPECT_EQ(app.status,
              fmt::format("MIDI out sends a file's notes, or what comes in by OSC, to the MIDI port. Open a "
                          "MIDI file first, or let {} listen for OSC.",
                          product_name));

    rig.listen_osc();
    app.set_midi_out(true);
    EXPECT_TRUE(app.midi_out_on);
    EXPECT_TRUE(app.midi_out_flag->load());
    EXPECT_TRUE(app.player->stats->mute.load());
    EXPECT_EQ(app.status, fmt::format("MIDI out: what comes in by OSC plays on Synth. {} is silent meanwhile; a slot, "
                                      "or MIDI out again, brings it back.",
                                      product_name));
    EXPECT_EQ(rig.ports.sent->opened("Synth"), 2u);  // the OSC route and thru
    {
        std::lock_guard g(app.thru->lock);
        EXPECT_TRUE(app.thru->port);
        EXPECT_TRUE(app.thru->pass_input);
    }
    const auto route = rig.ports.sent->connections[0].second;
    const auto thru = rig.ports.sent->connections[1].second;
    app.hold_key_at(true, 60, 100);
    app.hold_key_at(false, 60, 0);
    app.tick();
    EXPECT_TRUE(app.thru_applied);

    // Off: the port is left silent once, through the last of its two connections to close.
    app.set_midi_out(false);
    EXPECT_EQ(app.status, "MIDI out is off.");
    EXPECT_FALSE(app.player->stats->mute.load());
    std::vector<Bytes> want = {{0x90, 60, 100}, {0x80, 60, 0}};
    for (const auto& m : silence()) want.push_back(m);
    EXPECT_EQ(*thru, want);
    EXPECT_EQ(*route, std::vector<Bytes>{});
    {
        std::lock_guard g(app.thru->lock);
        EXPECT_FALSE(app.thru->port);
    }

    // Output and input the same device: the keyboard is not sent back, and the status says why.
    *rig.ports.inputs = {"Synth:Synth MIDI 1 20:0"};
    app.midi_out_port = "Synth:Synth MIDI 1";
    *rig.ports.outputs = {"Synth:Synth MIDI 1 20:0"};
    app.connect_midi("synth");
    EXPECT_TRUE(app.keyboard_loops());
    app.set_midi_out(true);
    EXPECT_TRUE(app.status.ends_with(
        " The screen's keyboard plays there too; what comes in on MIDI in isn't sent back out to the same port, "
        "where it would go round and round."));
    {
        std::lock_guard g(app.thru->lock);
        EXPECT_TRUE(app.thru->port);
        EXPECT_FALSE(app.thru->pass_input);
    }
    app.set_midi_out(false);
    const struct {
        const char* out;
        const char* in;
        bool loops;
    } loops[] = {{"Synth", "Synth MIDI 1", false}, {" synth ", "SYNTH", true}, {"", "", false}, {"Synth", "", false}};
    for (const auto& l : loops) {
        app.midi_out_port = l.out;
        app.midi_input = l.in;
        if (std::string(l.in).empty()) app.midi_input.reset();
        EXPECT_EQ(app.keyboard_loops(), l.loops) << l.out << " / " << l.in;
    }
    app.midi_out_port = "";
    EXPECT_FALSE(app.midi_out_connected());
}

THREADED_TEST(LiveDevices, TheMidiOutWatchWaitsForThePortItLost) {
    Rig rig;
    App& app = *rig.app;
    *rig.ports.outputs = {"Synth", "Synth 2"};
    app.midi_out_port = "Synth";
    rig.listen_osc();
    app.set_midi_out(true);
    ASSERT_TRUE(app.midi_out_on);

    // Gone: one message; another port whose name holds "Synth" is not it.
    *rig.ports.outputs = {"Synth 2"};
    rig.second();
    EXPECT_TRUE(app.out_lost);
    const std::string gone =
        fmt::format("The MIDI out port \u201cSynth\u201d is disconnected. {} sends to it again as soon as it's back.",
                    product_name);
    EXPECT_EQ(app.status, gone);
    app.status.clear();
    rig.second();
    EXPECT_EQ(app.status, "");
    EXPECT_EQ(rig.ports.sent->opened("Synth 2"), 0u);

    // Back: sending again, without the user.
    *rig.ports.outputs = {"Synth 2", "Synth"};
    rig.second();
    EXPECT_FALSE(app.out_lost);
    EXPECT_EQ(app.status, "MIDI out: sending to Synth again.");
    EXPECT_EQ(rig.ports.sent->opened("Synth"), 4u);  // route and thru, twice
    EXPECT_EQ(rig.ports.sent->opened("Synth 2"), 0u);

    // Choosing the port: the list, then another port while on.
    app.choose_midi_out();
    ASSERT_TRUE(app.dialog);
    auto& list = std::get<Dialog::List>(app.dialog->kind);
    EXPECT_EQ(list.title,
              fmt::format("MIDI out\nChoose the port that plays the notes while {} is silent.", product_name));
    EXPECT_EQ(list.selected, 1u);
    list.selected = 0;
    app.confirm_dialog();
    EXPECT_EQ(app.midi_out_port, "Synth 2");
    EXPECT_EQ(app.status, "MIDI out: sending to Synth 2.");
    EXPECT_EQ(rig.ports.sent->opened("Synth 2"), 2u);

    // A port that cannot be opened turns MIDI out off.
    app.dialog = Dialog{Dialog::List{0, "MIDI out", {{"Gone", "Gone"}}, ListKind::MidiOut}};
    app.confirm_dialog();
    EXPECT_FALSE(app.midi_out_on);
    EXPECT_EQ(app.status, "MIDI out can't open \u201cGone\u201d: it may be in use by another program.");

    *rig.ports.outputs = {};
    app.choose_midi_out();
    EXPECT_EQ(app.status,
              "No MIDI port to send to on this PC. Connect an instrument or install a virtual MIDI port, then try "
              "again.");
}

// A format 0 file of the events (960 ticks a second) through our own writer.
void write_song(const fs::path& p, const std::vector<std::pair<double, rhombel_core::midi::EventKind>>& events) {
    std::vector<rhombel_core::midi::SmfEvent> smf;
    smf.reserve(events.size());
    for (const auto& [t, k] : events) smf.push_back({static_cast<std::uint32_t>(std::lround(t * 960)), 0, k});
    const auto bytes = rhombel_core::midi::to_smf(smf);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every way MIDI out goes off or leaves its port leaves that port silent once, whichever
// connections it held there (the OSC route's, thru's, or thru's alone): switched off, moved
// to another port, each Play while on (the file is opened again), the file closed.
THREADED_TEST(LiveDevices, MidiOutLeavesItsPortSilentOnce) {
    const auto folder = fresh("farewell");
    Rig rig(folder);
    App& app = *rig.app;
    *rig.ports.outputs = {"Synth", "Other"};
    app.midi_out_port = "Synth";
    const fs::path song = folder / "Song.mid";
    write_song(song, {{0.2, rhombel_core::midi::EventKind::NoteOn(60, 100)},
                      {30, rhombel_core::midi::EventKind::NoteOff(60)}});
    auto said = [&] {
        return std::make_pair(farewells(*rig.ports.sent, "Synth"), farewells(*rig.ports.sent, "Other"));
    };
    using Said = std::pair<std::size_t, std::size_t>;

    rig.listen_osc();
    app.set_midi_out(true);
    app.set_midi_out(false);
    EXPECT_EQ(said(), (Said{1, 0})) << "off";
    app.set_midi_out(true);
    app.dialog = Dialog{Dialog::List{1, "MIDI out", {{"Synth", "Synth"}, {"Other", "Other"}}, ListKind::MidiOut}};
    app.confirm_dialog();
    ASSERT_EQ(app.status, "MIDI out: sending to Other.");
    EXPECT_EQ(said(), (Said{2, 0})) << "moved: the port left only";
    app.set_midi_out(false);
    EXPECT_EQ(said(), (Said{2, 1})) << "off there";

    app.midi_out_port = "Synth";
    app.load_file(song, false);
    app.set_midi_out(true);
    ASSERT_TRUE(app.midi_out_on);
    app.play_or_stop();
    ASSERT_TRUE(app.midi_out_on);
    EXPECT_EQ(said(), (Said{3, 1})) << "Play while on";
    app.stop_file();
    EXPECT_EQ(said(), (Said{4, 1})) << "the file closed";

    // Without the OSC server, thru's connection is the only one.
    app.osc.reset();
    app.load_file(song, false);
    app.set_midi_out(true);
    app.set_midi_out(false);
    EXPECT_EQ(said(), (Said{5, 1})) << "off without OSC";
}

THREADED_TEST(LiveDevices, MidiOutPlaysTheOpenFileOnThePortThroughOneSender) {
    using rhombel_core::midi::EventKind;
    const auto folder = fresh("file");
    Rig rig(folder);
    App& app = *rig.app;
    *rig.ports.outputs = {"Synth", "Other"};
    app.midi_out_port = "synth";
    const fs::path song = folder / "Song.mid";
    write_song(song, {{0.4, EventKind::NoteOn(60, 100)},
                      {0.5, EventKind::NoteOff(60)},
                      {0.6, EventKind::Sustain(0)},
                      {60, EventKind::NoteOn(62, 1)}});
    app.load_file(song, false);
    ASSERT_TRUE(app.file);
    const std::string silent =
        fmt::format("{} is silent meanwhile; a slot, or MIDI out again, brings it back.", product_name);
    auto cells = [&] { return app.file->transport.cells; };

    // A file is enough (no OSC server): its sender waits for Play, the kit gets nothing of it.
    app.set_midi_out(true);
    EXPECT_TRUE(app.midi_out_on);
    EXPECT_TRUE(app.midi_out_flag->load());
    EXPECT_TRUE(app.player->stats->mute.load());
    EXPECT_EQ(app.status, "MIDI out: Play plays the file on Synth. " + silent);
    ASSERT_TRUE(app.file->out_sender);
    EXPECT_EQ(app.file->out_sender->second, "Synth");
    EXPECT_FALSE(cells()->to_player.load());
    EXPECT_EQ(rig.ports.sent->opened("Synth"), 2u);  // the sender and thru
    const auto first = app.file->out_sender->first.stop;

    // Off and on again on the same port: one sender. Off gives the file back to the kit,
    // and both take up again at the start point when one is set.
    app.set_origin(true, 0.25);
    app.set_midi_out(false);
    EXPECT_EQ(app.status, "MIDI out is off.");
    EXPECT_TRUE(cells()->to_player.load());
    EXPECT_FALSE(app.player->stats->mute.load());
    EXPECT_DOUBLE_EQ(app.file->transport.position(), 0.25);  // the stopped file shows it
    app.set_midi_out(true);
    EXPECT_EQ(app.file->out_sender->first.stop, first);
    EXPECT_FALSE(first->load());
    EXPECT_EQ(rig.ports.sent->opened("Synth"), 3u);  // thru again, not the sender

    // Another port while on: a new sender there; the old one ends.
    app.dialog = Dialog{Dialog::List{1, "MIDI out", {{"Synth", "Synth"}, {"Other", "Other"}}, ListKind::MidiOut}};
    app.confirm_dialog();
    EXPECT_EQ(app.status, "MIDI out: sending to Other.");
    ASSERT_TRUE(app.file->out_sender);
    EXPECT_EQ(app.file->out_sender->second, "Other");
    EXPECT_TRUE(first->load());

    // Play brings MIDI out back on for the reloaded file, which the port carries.
    app.set_origin(false, 0);
    app.play_or_stop();
    EXPECT_TRUE(app.midi_out_on);
    EXPECT_EQ(app.status, "MIDI out: the file plays on Other. " + silent);
    EXPECT_FALSE(cells()->to_player.load());
    // The connections to Other: the first sender, thru, the reloaded file's sender, thru.
    std::shared_ptr<std::vector<Bytes>> wire;
    {
        std::lock_guard g(rig.ports.sent->lock);
        std::vector<std::shared_ptr<std::vector<Bytes>>> logs;
        for (const auto& [name, log] : rig.ports.sent->connections)
            if (name == "Other") logs.push_back(log);
        ASSERT_EQ(logs.size(), 4u);
        wire = logs[2];
    }
    const std::vector<Bytes> played = {{0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 64, 0}};
    auto carried = [&] {
        std::lock_guard g(rig.ports.sent->lock);
        return *wire;
    };
    for (int i = 0; i < 500 && carried().size() < played.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(carried(), played);

    // Play again stops it while it plays, and MIDI out goes off.
    app.play_or_stop();
    EXPECT_FALSE(app.midi_out_on);
    EXPECT_EQ(app.status, "Stopped. Play starts again from the start point, or from the beginning.");

    // A port that cannot be opened leaves MIDI out off, without a sender.
    app.load_file(song, false);
    app.midi_out_port = "Gone";
    app.set_midi_out(true);
    EXPECT_FALSE(app.midi_out_on);
    EXPECT_FALSE(app.file->out_sender);
    EXPECT_EQ(app.status, "MIDI out can't open \u201cGone\u201d: it may be in use by another program.");

    // Closing the file turns MIDI out off; the user's own mute stays.
    app.midi_out_port = "Synth";
    app.set_midi_out(true);
    ASSERT_TRUE(app.midi_out_on);
    app.mute = true;
    app.stop_file();
    EXPECT_FALSE(app.file);
    EXPECT_FALSE(app.midi_out_on);
    EXPECT_FALSE(app.midi_out_flag->load());
    EXPECT_TRUE(app.player->stats->mute.load());
    {
        std::lock_guard g(app.thru->lock);
        EXPECT_FALSE(app.thru->port);
    }
    app.mute = false;

    // A restart closes the file and leaves MIDI out off.
    app.load_file(song, true);
    app.set_midi_out(true);
    ASSERT_TRUE(app.midi_out_on);
    app.set_delay(0.035);
    EXPECT_FALSE(app.file);
    EXPECT_FALSE(app.midi_out_on);
    EXPECT_FALSE(app.player->stats->mute.load());
}

// MIDI out on while the file rests: Play sends the port every event from the start, the
// first too, however long the port takes to open; at the file's end, MIDI out off and on
// again sends nothing until the file plays; a port gone by Play leaves the file to the kit.
THREADED_TEST(LiveDevices, MidiOutsFirstNoteAndAFileAtRest) {
    using rhombel_core::midi::EventKind;
    const auto folder = fresh("file-first");
    Rig rig(folder);
    App& app = *rig.app;
    *rig.ports.outputs = {"Synth"};
    app.midi_out_port = "synth";
    const fs::path song = folder / "Hits.mid";
    write_song(song, {{0.0, EventKind::NoteOn(38, 100)},
                      {0.1, EventKind::NoteOff(38)},
                      {0.25, EventKind::NoteOn(40, 90)},
                      {0.35, EventKind::NoteOff(40)}});
    const std::vector<Bytes> song_bytes = {{0x90, 38, 100}, {0x80, 38, 0}, {0x90, 40, 90}, {0x80, 40, 0}};
    app.load_file(song, false);
    app.set_midi_out(true);
    ASSERT_TRUE(app.midi_out_on);

    // Play: the file is opened again with a new sender, on a port that takes longer to
    // open than the player's delay (20 ms).
    *rig.ports.open_time = std::chrono::milliseconds(60);
    app.play_or_stop();
    ASSERT_TRUE(app.midi_out_on);
    ASSERT_TRUE(app.file && app.file->out_sender);
    const std::size_t connection = rig.ports.sent->opened("Synth") - 2;  // the sender's, before thru's
    std::shared_ptr<std::vector<Bytes>> wire;
    {
        std::lock_guard g(rig.ports.sent->lock);
        std::size_t n = 0;
        for (const auto& [name, log] : rig.ports.sent->connections)
            if (name == "Synth" && n++ == connection) wire = log;
    }
    ASSERT_TRUE(wire);
    auto carried = [&] {
        std::lock_guard g(rig.ports.sent->lock);
        return *wire;
    };
    for (int i = 0; i < 500 && carried().size() < song_bytes.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(carried(), song_bytes);

    // At its end the file rests; MIDI out off and on again leaves the port as it was.
    const auto cells = app.file->transport.cells;
    for (int i = 0; i < 500 && !cells->done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(cells->done.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    *rig.ports.open_time = std::chrono::milliseconds(0);
    app.set_midi_out(false);
    app.set_midi_out(true);
    ASSERT_TRUE(app.midi_out_on);
    EXPECT_EQ(app.status, fmt::format("MIDI out: Play plays the file on Synth. {} is silent meanwhile; a slot, or MIDI "
                                      "out again, brings it back.",
                                      product_name));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(carried(), song_bytes);

    // Play while the port is gone: the file, started for the port, plays in the kit from
    // its start instead.
    *rig.ports.outputs = {};
    app.play_or_stop();
    EXPECT_FALSE(app.midi_out_on);
    ASSERT_TRUE(app.file);
    EXPECT_TRUE(app.file->transport.cells->to_player.load());
    EXPECT_EQ(app.status, "MIDI out can't open \u201csynth\u201d: it may be in use by another program.");
    for (int i = 0; i < 500 && app.file->transport.cells->seek.load() != -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(app.file->transport.cells->seek.load(), -1);
    EXPECT_EQ(app.file->transport.cells->floor.load(), 0);
}

// ---------------------------------------------------------------- restart

THREADED_TEST(LiveDevices, AnotherDelayRestartsThePlayerKeepingTheSlotsAndTheInput) {
    const auto folder = fresh("restart");
    Rig rig(folder);
    App& app = *rig.app;
    *rig.ports.inputs = {"Pads"};
    EXPECT_EQ(keep_setting(*app.settings_path, "touch:Pads",
                           "fixed 0.500 90 90 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000"),
              "");
    app.connect_midi("pads");
    app.slot_on = {true, false, true, false};
    app.mix[2].level = -6.0f;
    app.delay_seconds = 0.02;
    app.volume = -3;
    app.player->stats->level_db.store(-3.0f);
    const auto old_clock = app.player->clock;

    app.set_delay(0.0123);  // the floor, already in force: nothing
    EXPECT_EQ(app.player->clock, old_clock);

    app.set_delay(0.0374);
    EXPECT_NE(app.player->clock, old_clock);
    EXPECT_NEAR(app.delay_seconds, 0.035, 1e-9);
    EXPECT_EQ(app.status, "Delay 35 ms. That's short, so it's played in pieces of 3 ms; the sound is the same.");
    EXPECT_EQ(setting(*app.settings_path, "delay"), "0.035");
    EXPECT_EQ(app.midi_input, "Pads");
    EXPECT_EQ(app.player->velocities->table[3].load(), 90);  // the port's curve on the new player
    EXPECT_EQ(app.player->stats->level_db.load(), -3.0f);
    ASSERT_EQ(app.builds.size(), 2u);
    EXPECT_EQ(app.builds[0].index, 0u);
    EXPECT_EQ(app.builds[1].index, 2u);

    // The builds land in the new player's mixer: the slots that were on, with their settings.
    for (int i = 0; i < 2500 && !app.builds.empty(); ++i) {
        app.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto seen = std::make_shared<std::promise<std::vector<std::pair<std::size_t, float>>>>();
    auto got = seen->get_future();
    app.player->layers([seen](rhombel_core::stream::layers::LayerMix& m) {
        std::vector<std::pair<std::size_t, float>> slots;
        for (std::size_t i = 0; i < m.slots.size(); ++i)
            if (m.slots[i]) slots.emplace_back(i, m.slots[i]->settings.level);
        seen->set_value(slots);
    });
    ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const std::vector<std::pair<std::size_t, float>> expected = {{0, 0.0f}, {2, -6.0f}};
    EXPECT_EQ(got.get(), expected);

    // Exclusive output the device refuses: the running output again, and why.
    ::setenv("RHOMBEL_ALSA_DEVICE", "rhombel_no_such_device", 1);
    const auto before = app.player->clock;
    app.set_output(true);
    ::unsetenv("RHOMBEL_ALSA_DEVICE");
    EXPECT_NE(app.player->clock, before);
    EXPECT_EQ(app.output_mode, rhombel::player::SILENT);
    EXPECT_TRUE(app.status.starts_with("The output is still silent: ")) << app.status;
    EXPECT_TRUE(app.status.ends_with(".")) << app.status;
    EXPECT_FALSE(app.status.ends_with("..")) << app.status;
    EXPECT_EQ(setting(*app.settings_path, "output"), std::nullopt);
    EXPECT_EQ(app.builds.size(), 2u);
    EXPECT_EQ(app.midi_input, "Pads");

    app.set_delay(3);
    EXPECT_NEAR(app.delay_seconds, 2.0, 1e-9);
    EXPECT_EQ(app.status, "Delay 2000 ms.");
    app.set_delay(-1);
    EXPECT_NEAR(app.delay_seconds, 0.02, 1e-9);
    EXPECT_EQ(app.status,
              "Delay 20 ms. That's short: a full chord can still drop out under 30 ms, so watch the dropouts.");
}

}  // namespace
