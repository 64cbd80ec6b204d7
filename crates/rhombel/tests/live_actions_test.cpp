// The action dispatcher: every action's status text and what it changes, the plug-in's
// exceptions, and the numbers that name no action. A detached App: no player, layer
// commands dropped, engines from a fast stand-in builder, time from a hand clock.
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/player/output_mode.hpp"
#include "rhombel/presets/sound_choice.hpp"
#include "rhombel_core/midi/to_smf.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using namespace rhombel::live;

// Sends actions to an App through run_action and reads back what they changed: the status text,
// parameters, undo entries, open box, slots and the transport's cells. Rig builds the App with
// hooks for time, layer commands, engine builds and MIDI ports, so a test sets the scene by
// writing the App's fields directly. Nothing ticks the App by itself: tests that wait for a file
// to end or for a build call tick in a loop. Tests in which a file must really run ask Rig for a
// player on the silent output; the others work on a loaded but stopped file or on none.
Params default_sound() { return *rhombel::player_preset("default"); }

// Owns the App and what its hooks use. The hooks hold a pointer to the Rig, so it has to stay
// where it was made; the unique_ptr and the destructor rule out copies and moves. clock and log
// are declared before app and so are destroyed after it, which keeps them valid for the hooks as
// long as the App exists.
struct Rig {
    // Stands still unless a test moves it, so a time the App takes from it can be compared for
    // equality, as with rebuild_at below.
    Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
    std::shared_ptr<test_support::ClickLog> log = std::make_shared<test_support::ClickLog>();
    std::unique_ptr<App> app;
    // `playing`: with a player on the silent output, so that files really play.
    explicit Rig(bool playing = false, std::optional<MidiPorts> midi = std::nullopt) {
        Hooks hooks;
        hooks.layers = [](LayerOp) {};
        hooks.now = [this] { return clock; };
        // Both arguments are ignored: whatever sound is asked for, the build succeeds with a
        // ClickEngine on the shared log.
        hooks.build = [this](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            return EnginePtr(std::make_unique<test_support::ClickEngine>(log));
        };
        hooks.midi = std::move(midi);
        app = App::detached(default_sound(), "Vororor Ida", 48000, std::move(hooks));
        if (!playing) return;
        auto p = rhombel::player::Player::start(std::make_unique<rhombel_core::stream::layers::LayerMix>(48000.0), 0.02,
                                                rhombel::player::SILENT, 0);
        // ASSERT can't be used in a constructor, so a failed start is recorded here and the App is
        // left without a player; open() then returns false and the test stops at its own ASSERT.
        EXPECT_TRUE(p) << p.error();
        if (!p) return;
        // The player is put into the App by hand, so output_mode has to be set to match it.
        app->player.emplace(std::move(*p));
        app->output_mode = rhombel::player::SILENT;
    }
    // Opens the song, stopped: false when it could not be read, or without the player asked for.
    [[nodiscard]] bool open(const std::filesystem::path& song, bool playing) {
        // Checked before loading, so a test that needs a running file ends here and not in a long
        // wait for one that can't move.
        if (playing && !app->player) return false;
        app->load_file(song, false);
        return app->file.has_value();
    }
    // Gives builds still under way up to 2500 rounds of 2 ms, about 5 s, to finish, ticking so
    // that the App can take them in. The build hook reads log through the Rig, so a build must not
    // outlive it.
    ~Rig() {
        for (int i = 0; i < 2500 && !app->builds.empty(); ++i) {
            app->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    App& operator*() { return *app; }
};

// slot and value mean what the action makes of them: SEEK takes seconds in value, SET_SLIDERS its
// level in slot, and EDIT_LAYER the kind of edit in slot and its amount in value.
Action act(std::uint8_t code, std::size_t slot = 0, double value = 0) { return Action{code, slot, value}; }

// before brings the App into the state the case needs and may be empty. The actions run in order,
// and only the status after the last one is compared.
struct TextCase {
    const char* what;
    std::function<void(App&)> before;
    std::vector<Action> actions;
    std::string status;
};

// Cases that expect "before" write that text themselves first, which shows that the action left
// the status alone. The volume cases cover both ends of the range: from 18 up it stays +18, from
// -18 down it stays -18.
THREADED_TEST(LiveActions, StatusTexts) {
    const TextCase cases[] = {
        {"all notes off", {}, {act(Action::ALL_NOTES_OFF)}, "All notes off."},
        {"loop on", {}, {act(Action::TAKE_LOOP)}, "Loop on: Play plays the keyboard's take round and round."},
        {"loop off",
         {},
         {act(Action::TAKE_LOOP), act(Action::TAKE_LOOP)},
         "Loop off: Play plays the keyboard's take once."},
        {"reset sound",
         {},
         {act(Action::RESET_SOUND)},
         "The sound sliders are back to the preset Vororor Ida. Undo takes them back."},
        {"reset all",
         {},
         {act(Action::RESET_ALL)},
         "All sliders are back to the preset Vororor Ida. Undo takes them back."},
        {"vary", {}, {act(Action::VARY)}, "The sound is varied slightly. Undo takes it back."},
        {"randomize", {}, {act(Action::RANDOMIZE)}, "Randomized around the preset Vororor Ida. Undo takes it back."},
        {"undo one", [](App& a) { a.push_undo(); }, {act(Action::UNDO)}, "Undone."},
        {"undo of two",
         [](App& a) {
             // Two entries, so that one is left after the undo and the text has to count it; with
             // a single entry it is just "Undone."
             a.push_undo();
             a.push_undo();
         },
         {act(Action::UNDO)},
         "Undone. 1 more can be undone."},
        {"nothing to undo", {}, {act(Action::UNDO)}, "Nothing to undo."},
        {"undo a layered preset",
         [](App& a) {
             // The same push as in "undo one". The saved_layout added to it is what makes Undo
             // answer with the text about slots and layers.
             a.push_undo();
             Layout l;
             l.current = Slot{a.params, a.loaded, a.preset_name, {}};
             l.slots = a.slots;
             l.slot_on = {true, false, false, false};
             a.saved_layout = std::move(l);
         },
         {act(Action::UNDO)},
         "The slots and layers are back as they were before the layered preset."},
        {"mute", {}, {act(Action::MUTE)}, "Muted. Rhombel is still playing; Mute again unmutes it."},
        {"unmute", {}, {act(Action::MUTE), act(Action::MUTE)}, "Unmuted."},
        {"fine on",
         {},
         {act(Action::FINE)},
         "Fine mode: the wheel and the arrows move one fine step. Fine turns it off."},
        {"fine off", {}, {act(Action::FINE), act(Action::FINE)}, "Fine mode is off."},
        {"volume down from 0", {}, {act(Action::VOLUME_DOWN)}, "Volume -1 dB."},
        {"volume up at the top", [](App& a) { a.volume = 18; }, {act(Action::VOLUME_UP)}, "Volume +18 dB."},
        {"volume down at the bottom", [](App& a) { a.volume = -18; }, {act(Action::VOLUME_DOWN)}, "Volume -18 dB."},
        {"flat eq", [](App& a) { (void)a.params.set("eq_2k", 3.0); }, {act(Action::FLAT_EQ)}, "The equalizer is flat."},
        {"flat eq when flat", [](App& a) { a.status = "before"; }, {act(Action::FLAT_EQ)}, "before"},
        {"make video without a file",
         {},
         {act(Action::MAKE_VIDEO)},
         "Open a MIDI file first. Make video then makes a video of it with the sound as it is."},
        {"seek without a file", [](App& a) { a.status = "before"; }, {act(Action::SEEK, 0, 5)}, "before"},
        {"numbers without an action",
         [](App& a) { a.status = "before"; },
         {act(59), act(60), act(61), act(64), act(255)},
         "before"},
    };
    // A new Rig for each case, so that mute, fine mode or undo entries don't carry over into the
    // next.
    for (const TextCase& c : cases) {
        Rig r;
        // Calling an empty std::function throws, so cases without a preparation skip it.
        if (c.before) c.before(*r);
        for (const Action& a : c.actions) (*r).run_action(a);
        EXPECT_EQ((*r).status, c.status) << c.what;
    }
}

TEST(LiveActions, WhatTheyChange) {
    {
        // Values set straight on params push no undo entry, so the one counted after Reset sound
        // is the reset's own.
        Rig r;
        App& a = *r;
        (void)a.params.set("drum_hardness", 0.9);
        (void)a.params.set("eq_63", 2.0);
        a.run_action(act(Action::RESET_SOUND));
        EXPECT_EQ(a.params.get("drum_hardness"), a.loaded.get("drum_hardness"));
        EXPECT_EQ(a.params.get("eq_63"), 2.0);  // not a sound slider
        EXPECT_EQ(a.undo.size(), 1u);
        // Equal to the standing clock: the rebuild is due at once, with no delay added.
        EXPECT_EQ(a.rebuild_at, r.clock);
        a.run_action(act(Action::RESET_ALL));
        EXPECT_TRUE(a.params == a.loaded);
        // Undo goes back one reset at a time. The first takes back Reset all, so eq_63 is 2.0
        // again; the second takes back Reset sound, so drum_hardness is 0.9 again.
        a.run_action(act(Action::UNDO));
        EXPECT_EQ(a.params.get("eq_63"), 2.0);
        a.run_action(act(Action::UNDO));
        EXPECT_EQ(a.params.get("drum_hardness"), 0.9);
    }
    {
        // A flat equalizer pushes nothing; an uneven one is flattened with one undo entry.
        Rig r;
        App& a = *r;
        a.run_action(act(Action::FLAT_EQ));
        EXPECT_TRUE(a.undo.empty());
        // With nothing changed, no rebuild is planned either.
        EXPECT_FALSE(a.rebuild_at);
        (void)a.params.set("eq_8k", -4.0);
        a.run_action(act(Action::FLAT_EQ));
        EXPECT_EQ(a.undo.size(), 1u);
        EXPECT_EQ(a.params.get("eq_8k"), 0.0);
    }
    {
        Rig r;
        App& a = *r;
        // Half a step below the top: 17.5 + 1 would be 18.5, and the result has to be held at 18.
        a.volume = 17.5;
        a.run_action(act(Action::VOLUME_UP));
        EXPECT_EQ(a.volume, 18.0);
        a.run_action(act(Action::MUTE));
        EXPECT_TRUE(a.mute);
        a.run_action(act(Action::TAKE_LOOP));
        EXPECT_TRUE(a.take_loop->load());
    }
    {
        // Sliders: a given level and the step 3 -> 1 -> 2.
        Rig r;
        App& a = *r;
        a.sliders = 3;
        a.run_action(act(Action::NEXT_SLIDERS));
        EXPECT_EQ(a.sliders, 1u);
        a.run_action(act(Action::NEXT_SLIDERS));
        EXPECT_EQ(a.sliders, 2u);
        a.run_action(act(Action::SET_SLIDERS, 3));
        EXPECT_EQ(a.sliders, 3u);
    }
}

TEST(LiveActions, BoxesTheyOpen) {
    struct BoxCase {
        Action action;
        ListKind kind;
    };
    // PLAY is here because no file is open: it then offers the list of files, as FILES does.
    const BoxCase lists[] = {
        {act(Action::PRESETS), ListKind::Presets},
        {act(Action::MIDI_INPUTS), ListKind::MidiIn},
        {act(Action::OUTPUTS), ListKind::Output},
        {act(Action::FILES), ListKind::MidiFile},
        {act(Action::PLAY), ListKind::MidiFile},
        {act(Action::HELP), ListKind::Help},
        {act(Action::REVERB_TYPES), ListKind::ReverbType},
        {act(Action::VELOCITY_CURVES), ListKind::Touch},
        {act(Action::SELECTIONS, 0), ListKind::Space},
        {act(Action::FILE_SETTINGS), ListKind::Files},
        {act(Action::COMPARE_WITH), ListKind::CompareWith},
    };
    for (const BoxCase& c : lists) {
        Rig r;
        (*r).run_action(c.action);
        ASSERT_TRUE((*r).dialog) << int(c.action.code);
        // get_if gives null when another kind of box is open, so the pointer is asserted before
        // its kind is read.
        const auto* list = std::get_if<Dialog::List>(&(*r).dialog->kind);
        ASSERT_NE(list, nullptr) << int(c.action.code);
        EXPECT_EQ(list->kind, c.kind) << int(c.action.code);
    }
    // One App from here on: a new box takes the place of the one before it, without a Cancel in
    // between.
    Rig r;
    App& a = *r;
    a.run_action(act(Action::SAVE_PRESET));
    ASSERT_TRUE(a.dialog && std::holds_alternative<Dialog::Naming>(a.dialog->kind));
    a.run_action(act(Action::SLOT_SETTINGS, 2));
    ASSERT_TRUE(a.dialog);
    const auto* box = std::get_if<Dialog::Slots>(&a.dialog->kind);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->slot, 2u);
    a.run_action(act(Action::ABOUT));
    ASSERT_TRUE(a.dialog);
    const auto* about = std::get_if<Dialog::About>(&a.dialog->kind);
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->copied);
    a.run_action(act(Action::CANCEL));
    EXPECT_FALSE(a.dialog);
    a.run_action(act(Action::CANCEL));  // nothing open: nothing happens
    EXPECT_FALSE(a.dialog);
}

THREADED_TEST(LiveActions, EscapeFromTheCompareListGoesBackToTheComparison) {
    Rig r;
    App& a = *r;
    a.start_compare("builtin:default");
    ASSERT_TRUE(a.compare);
    // The list takes the place of the compare box while the comparison itself goes on, so the
    // first Cancel has something to return to and only the second ends it.
    a.run_action(act(Action::COMPARE_WITH));
    a.run_action(act(Action::CANCEL));
    ASSERT_TRUE(a.dialog);
    EXPECT_TRUE(std::holds_alternative<Dialog::Compare>(a.dialog->kind));
    EXPECT_TRUE(a.compare);
    a.run_action(act(Action::CANCEL));  // the compare box ends the comparison
    EXPECT_FALSE(a.compare);
}

// , and . move a playing file; on a stopped one they explain and leave the transport alone.
// A song of one note, `seconds` long, in `dir`.
std::filesystem::path short_song(const test_support::ScratchDir& dir, double seconds = 20) {
    auto song = dir.path() / "song.mid";
    using rhombel_core::midi::EventKind;
    // Times are counted at 960 to the second: 20 s gives 19200 and 0.2 s gives 192. Rounding keeps
    // a product that falls just short of a whole number from losing a tick.
    const auto bytes = rhombel_core::midi::to_smf(std::vector<rhombel_core::midi::SmfEvent>{
        {0, 0, EventKind::NoteOn(38, 100)},
        {static_cast<std::uint32_t>(std::lround(seconds * 960)), 0, EventKind::NoteOff(38)}});
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return song;
}

TEST(LiveActions, SeekMovesOnlyAPlayingFile) {
    test_support::ScratchDir dir;
    const auto song = short_song(dir);
    Rig r;
    App& a = *r;
    a.load_file(song, false);
    ASSERT_TRUE(a.file);
    // The cells are the atomics the transport is steered by. A seek of -1 means that no move is
    // asked for, so the test can see a request without a player to carry it out.
    auto& cells = *a.file->transport.cells;
    for (double seconds : {5.0, -5.0}) {
        // Cleared in each round, so the text for -5 can't be the one left over from 5.
        a.status.clear();
        a.run_action(act(Action::SEEK, 0, seconds));
        EXPECT_EQ(a.status, "The file is stopped. Play it, then , and . move 5 seconds back or on.");
        EXPECT_EQ(cells.seek.load(), -1) << seconds;
    }
    // The same file running (a detached App has no player to start it): the move is made.
    cells.done.store(false);
    cells.stopped_at.store(rhombel::player::Transport::Cells::PLAYING);
    a.status = "before";
    a.run_action(act(Action::SEEK, 0, 5));
    EXPECT_EQ(a.status, "before");
    // Shows only that a move was asked for; where it goes is not checked here.
    EXPECT_NE(cells.seek.load(), -1);
    // A stop asked for but not yet taken by the transport counts as stopped.
    cells.seek.store(-1);
    // The seek cell was put back to -1 just before, so a move made in spite of the stop would
    // show.
    a.file->transport.stop();
    a.run_action(act(Action::SEEK, 0, 5));
    EXPECT_EQ(cells.seek.load(), -1);
    EXPECT_TRUE(a.status.starts_with("The file is stopped."));
}

// Ticks until the open file's transport is done (at most 10 s), then once more.
void until_done(App& a) {
    // The file can end between a tick and the look at done, so the loop may leave before the App
    // has noticed.
    for (int i = 0; i < 1000 && !a.file->transport.cells->done.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a.tick();
    }
    // ASSERT in a helper returns from the helper only; the test that called it goes on.
    ASSERT_TRUE(a.file->transport.cells->done.load()) << "the file did not end";
    // This tick lets the App see that the file is done and set its status.
    a.tick();
}

// Play's "Playing {}." gives way to "The file has finished." when the file has played to
// its end. A message set since stays, also through the rebuild it starts; a file stopped by
// hand is done as well, but has not finished.
THREADED_TEST(LiveActions, APlayedFileSaysItHasFinished) {
    test_support::ScratchDir dir;
    const auto song = short_song(dir, 0.2);
    // then is the action sent while the file plays, or none. PLAY on a playing file stops it.
    const struct {
        const char* what;
        std::optional<std::uint8_t> then;
        std::string status;
    } cases[] = {
        {"played to its end", std::nullopt, "The file has finished."},
        {"a message set since", Action::VARY, "The sound is varied slightly. Undo takes it back."},
        {"stopped by hand", Action::PLAY, "Stopped. Play starts again from the start point, or from the beginning."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With a player, since the song has to run to its end by itself.
        Rig r(true);
        App& a = *r;
        ASSERT_TRUE(r.open(song, true));
        a.run_action(act(Action::PLAY));
        EXPECT_EQ(a.status, "Playing song.mid.");
        ASSERT_TRUE(a.file_playing());
        if (c.then) a.run_action(act(*c.then));
        until_done(a);
        // Waits up to about 5 s for the rebuild that VARY starts, ticking so that it is taken in.
        // The status is compared only afterwards, when the finished rebuild has had its chance to
        // replace the message.
        for (int i = 0; i < 2500 && !a.builds.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            a.tick();
        }
        EXPECT_TRUE(a.builds.empty());
        EXPECT_EQ(a.status, c.status);
    }
}

// Enter plays a stopped file from its start point (from its beginning without one), as Play
// does; on a playing file it goes back there, and the file plays on.
THREADED_TEST(LiveActions, EnterPlaysFromTheStartPoint) {
    test_support::ScratchDir dir;
    // The 20 s length leaves room for the seek to 10 s and keeps the file from ending during the
    // checks.
    const auto song = short_song(dir);
    const struct {
        const char* what;
        bool playing;
        std::optional<double> start_point;
        double from;
    } cases[] = {
        {"stopped at its start point", false, 4.0, 4.0},
        {"stopped, no start point", false, std::nullopt, 0.0},
        {"playing, a start point", true, 4.0, 4.0},
        {"playing, no start point", true, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r(true);
        App& a = *r;
        ASSERT_TRUE(r.open(song, true));
        // Started before the start point is set, so the start point can only take effect through
        // the action under test.
        if (c.playing) a.run_action(act(Action::PLAY));
        if (c.start_point) a.set_origin(true, *c.start_point);
        if (c.playing) {
            ASSERT_TRUE(a.file_playing());
            // Had Enter done nothing, the position would still be 10 or more and fail the upper
            // limit below, which is 5 or 1.
            a.file->transport.seek(10.0);  // on, away from the start point
            ASSERT_GE(a.file->transport.position(), 10.0);
        }
        a.run_action(act(Action::PLAY_FROM_START));
        ASSERT_TRUE(a.file);
        EXPECT_TRUE(a.file_playing());
        // Playing from the start point doesn't use it up: it is still set, or still absent,
        // afterwards.
        EXPECT_EQ(a.file->start_point, c.start_point);
        // The player runs on while the position is read, so a window of one second is allowed:
        // from 4.0, anything from 4.0 up to but not including 5.0 passes.
        EXPECT_GE(a.file->transport.position(), c.from);
        EXPECT_LT(a.file->transport.position(), c.from + 1.0);
    }
}

// Key 5 (MIDI out) with nothing to send explains; with the kept port gone it opens the list of
// ports and says so; with no port kept it opens the list alone.
THREADED_TEST(LiveActions, MidiOutWithoutItsPort) {
    test_support::ScratchDir dir;
    const auto song = short_song(dir);
    MidiPorts ports = MidiPorts::none();
    // One port is there, but under another name than the kept one, so the kept port counts as gone
    // while the list still has an entry.
    ports.outputs = [] { return std::vector<std::string>{"Other Synth"}; };
    {
        Rig r(false, ports);
        App& a = *r;
        // The kept port is missing here too, but with nothing to send the explanation comes first
        // and no list is opened.
        a.midi_out_port = "Synth 2";
        a.run_action(act(Action::MIDI_OUT));
        EXPECT_FALSE(a.midi_out_on);
        EXPECT_FALSE(a.dialog);
        EXPECT_EQ(a.status,
                  "MIDI out sends a file's notes, or what comes in by OSC, to the MIDI port. Open a MIDI file first, "
                  "or let Rhombel listen for OSC.");
    }
    for (const std::string kept : {"Synth 2", ""}) {
        SCOPED_TRACE(kept);
        Rig r(false, ports);
        App& a = *r;
        ASSERT_TRUE(r.open(song, false));
        a.midi_out_port = kept;
        a.status = "before";
        a.run_action(act(Action::MIDI_OUT));
        EXPECT_FALSE(a.midi_out_on);
        ASSERT_TRUE(a.dialog);
        const auto* list = std::get_if<Dialog::List>(&a.dialog->kind);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->kind, ListKind::MidiOut);
        // The missing port is named only when one was kept; otherwise the list opens and the
        // status stays as it was.
        EXPECT_EQ(a.status, kept.empty() ? std::string("before")
                                         : "The MIDI port \u201cSynth 2\u201d isn't connected. Choose another.");
    }
}

// The steps build on one another in a single App: slot 1 is switched on as a layer and then
// becomes the edited one, which the copy and the layer edit further down work from.
THREADED_TEST(LiveActions, SlotActions) {
    Rig r;
    App& a = *r;
    a.run_action(act(Action::TOGGLE_LAYER, 1));
    EXPECT_TRUE(a.slot_on[1]);
    a.run_action(act(Action::EDIT_SLOT, 1));
    EXPECT_EQ(a.slot, 1u);
    a.run_action(act(Action::SOLO, 1));
    EXPECT_TRUE(a.slot_solo[1]);
    a.run_action(act(Action::MUTE_SLOT, 0));
    EXPECT_TRUE(a.slot_muted[0]);
    a.run_action(act(Action::ROOM_SLOT, 0));
    EXPECT_EQ(a.room_slot, 0u);
    (void)a.params.set("drum_hardness", 0.25);
    // The copy takes the sound as it stands in params, with the change just made to it and not
    // saved.
    a.run_action(act(Action::COPY_TO_SLOT, 3));
    EXPECT_EQ(a.slots[3].params.get("drum_hardness"), 0.25);
    a.run_action(act(Action::SLOT_SETTINGS, 1));
    // The slot field holds the kind of edit here, so the action can't say which slot it is for.
    // That has to come from the App: slot 1 is both the one being edited and the one whose
    // settings box is open.
    a.run_action(act(Action::EDIT_LAYER, static_cast<std::size_t>(LayerEdit::Kind::Level), 2));
    EXPECT_NE(a.mix[1].level, 0.0f);
}

TEST(LiveActions, ThePlugInLeavesTheDesktopActionsAlone) {
    const std::uint8_t skipped[] = {
        Action::MIDI_INPUTS,   Action::OSC_NOW,         Action::OUTPUTS,    Action::FILES,    Action::PLAY,
        Action::DELAY_SHORTER, Action::DELAY_LONGER,    Action::QUIT,       Action::MIDI_OUT, Action::MIDI_OUT_PORT,
        Action::RENDER,        Action::MAKE_VIDEO,      Action::SHOW_SAVED, Action::RECORD,   Action::FILE_SETTINGS,
        Action::CLEAR_START,   Action::PLAY_FROM_START, Action::SEEK};
    // A new Rig for each action, so that a failure is put down to the action that caused it.
    for (std::uint8_t code : skipped) {
        Rig r;
        App& a = *r;
        a.output_mode = rhombel::player::HOST;
        (void)a.params.set("drum_hardness", 0.9);  // unsaved: Quit would ask
        a.status = "before";
        // The 5 gives SEEK a distance; without it the action would ask for no move at all.
        a.run_action(act(code, 0, 5));
        EXPECT_EQ(a.status, "before") << int(code);
        // On the desktop several of these open a box: FILES, OUTPUTS and PLAY a list, and QUIT its
        // question about the unsaved change.
        EXPECT_FALSE(a.dialog) << int(code);
        EXPECT_FALSE(a.quit) << int(code);
        // OSC_NOW would set a port here, as the last test shows.
        EXPECT_EQ(a.osc_port, 0u) << int(code);
    }
    // The others still act in the plug-in.
    Rig r;
    App& a = *r;
    a.output_mode = rhombel::player::HOST;
    a.run_action(act(Action::VOLUME_UP));
    EXPECT_EQ(a.status, "Volume +1 dB.");
    a.run_action(act(Action::PRESETS));
    EXPECT_TRUE(a.dialog);
}

TEST(LiveActions, QuitAsksOnlyWithUnsavedChanges) {
    {
        Rig r;
        (*r).run_action(act(Action::QUIT));
        EXPECT_TRUE((*r).quit);
        EXPECT_FALSE((*r).dialog);
    }
    // A second Rig, because the first has already quit.
    Rig r;
    (void)(*r).params.set("drum_hardness", 0.9);
    (*r).run_action(act(Action::QUIT));
    // quit stays false while the question is open, so the unsaved sound isn't lost before it is
    // answered.
    EXPECT_FALSE((*r).quit);
    ASSERT_TRUE((*r).dialog);
    EXPECT_TRUE(std::holds_alternative<Dialog::Question>((*r).dialog->kind));
}

TEST(LiveActions, OscNowWithoutAPlayerSaysWhyAndKeepsTrying) {
    Rig r;
    App& a = *r;
    a.run_action(act(Action::OSC_NOW));
    // The port is set although OSC could not start: it records what is wanted, and the status says
    // that the App goes on trying.
    EXPECT_EQ(a.osc_port, 9317u);
    EXPECT_EQ(a.status, "OSC is off: no player. Rhombel keeps trying, once a second.");
}

}  // namespace
