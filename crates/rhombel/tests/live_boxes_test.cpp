// The live program's boxes, their answers, the compare sound and the on-screen keys,
// through a detached App (the keys with a silent player of a logging engine).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/browse/browse.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace {

using namespace rhombel::live;
namespace fs = std::filesystem;
using rhombel_core::midi::EventKind;

// The lookup is dereferenced without a check, so a preset named "default" has to exist. Every app
// made here starts from this sound, and the compare test also writes its preset files from it, so
// a difference found there is one the test put in.
Params default_sound() { return *rhombel::player_preset("default"); }

fs::path fresh(const std::string& name) { return test_support::fresh_dir(name); }

// Missing parent folders are made first, and an existing file is replaced. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before the next line
// reads it or makes it executable.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Builds an app whose outside parts are replaced by hooks: layer operations do nothing, every
// engine build succeeds at once with a click engine, and the MIDI input ports are just the given
// names. The log of such an engine is held by nobody else, so a test that wants to read notes has
// to start its own player, as the keys test does.
std::unique_ptr<App> make_app(const fs::path& home = {}, const std::vector<std::string>& inputs = {}) {
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
        return EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
    };
    MidiPorts ports = MidiPorts::none();
    // The names are captured by copy because the app keeps this function and calls it long after
    // make_app has returned.
    ports.inputs = [inputs] { return inputs; };
    hooks.midi = ports;
    auto app = App::detached(default_sound(), "Vororor Ida", 48000, std::move(hooks));
    // Presets are looked for under home/presets and test songs under home/tests/listen, so a test
    // that touches files has to pass its own folder.
    app->home = home;
    return app;
}

// Ticks the app until no build is under way and no rebuild is scheduled. It gives up after 2500
// rounds of 2 ms, about 5 seconds, without failing, so the checks after it have to notice a build
// that never finished.
void settle(App& app) {
    for (int i = 0; i < 2500 && (!app.builds.empty() || app.rebuild_at); ++i) {
        app.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A box has to be open. If it is of another kind than a list, std::get throws and the test fails
// there. The reference points into the open box, so it is fetched anew for each check and not kept
// across open_dialog or confirm_dialog.
const Dialog::List& list_of(const App& app) { return std::get<Dialog::List>(app.dialog->kind); }

// ---------------------------------------------------------------- lists

TEST(LiveBoxes, ListRows) {
    const auto home = fresh("lists");
    auto app = make_app(home, {"Keys A", "Pads B"});

    // The row with the empty id, which means no port, comes before the ports, so the port at index
    // n stands at row n + 1. With nothing chosen the list starts on row 0; "Pads B", index 1, is
    // found at row 2.
    app->open_dialog(ListAsk::MidiIn);
    EXPECT_EQ(list_of(*app).title, "MIDI input");
    EXPECT_EQ(list_of(*app).rows,
              (std::vector<Row>{{"", "(no MIDI input)"}, {"Keys A", "Keys A"}, {"Pads B", "Pads B"}}));
    EXPECT_EQ(list_of(*app).selected, 0u);
    app->midi_input = "Pads B";
    app->open_dialog(ListAsk::MidiIn);
    EXPECT_EQ(list_of(*app).selected, 2u);
    // Without any ports the list still holds its "no input" row, so it is never empty.
    auto none = make_app(home);
    none->open_dialog(ListAsk::MidiIn);
    EXPECT_EQ(list_of(*none).rows.size(), 1u);

    app->output_mode = rhombel::player::EXCLUSIVE;
    app->open_dialog(ListAsk::Output);
    EXPECT_EQ(list_of(*app).selected, 1u);
    EXPECT_EQ(list_of(*app).rows[0].id, "shared");

    // The folder has no tests/listen yet. That counts as no songs, and the browse row is left
    // alone and selected.
    app->open_dialog(ListAsk::MidiFile);
    EXPECT_EQ(list_of(*app).rows, (std::vector<Row>{{"browse", "Browse for MIDI\u2026"}}));
    EXPECT_EQ(list_of(*app).selected, 0u);
    // Only names with a stem and the lower-case ending .mid are listed, so c.MID, d.midi and the
    // bare .mid drop out. b.mid is written before a.mid to show that the rows are sorted. Once
    // there are songs, the selection starts on the first of them, row 1, instead of on the browse
    // row.
    for (const char* f : {"b.mid", "a.mid", "c.MID", "d.midi", ".mid"}) put(home / "tests" / "listen" / f, "x");
    app->open_dialog(ListAsk::MidiFile);
    const auto listen = home / "tests" / "listen";
    EXPECT_EQ(list_of(*app).rows, (std::vector<Row>{{"browse", "Browse for MIDI\u2026"},
                                                    {(listen / "a.mid").string(), "test   a"},
                                                    {(listen / "b.mid").string(), "test   b"}}));
    EXPECT_EQ(list_of(*app).selected, 1u);

    app->open_dialog(ListAsk::Help);
    // The count is exact, so adding or removing a help row means changing it here. The texts are
    // padded into columns: "p or s" gets 9 blanks to fill 15 places, and the 45 characters of the
    // description get one to fill 46.
    ASSERT_EQ(list_of(*app).rows.size(), 37u);
    EXPECT_EQ(list_of(*app).rows[0].text,
              fmt::format("{:<15} {:<46} {}", "p or s", "Load a preset, or save the sound as a preset.",
                          "Preset at the top, or Save preset\u2026"));

    app->open_dialog(ListAsk::ReverbType);
    EXPECT_EQ(list_of(*app).rows.size(), 29u);
    // The selection is worked out from the sound's current values. A sound that matches no type
    // falls back to the "Off" row, hence the value_or.
    EXPECT_EQ(list_of(*app).rows[list_of(*app).selected].id, app->reverb_type().value_or("Off"));
    // These two values together belong to no listed type. Both calls have to succeed, or the check
    // below would look at the old sound.
    ASSERT_TRUE(app->params.set("reverb_amount", 0.33));
    ASSERT_TRUE(app->params.set("reverb_decay", 7.77));
    app->open_dialog(ListAsk::ReverbType);
    EXPECT_EQ(list_of(*app).selected, 0u);  // matches no type

    // The rows stand in the order of the Shape values, with Fixed at 3. ListAnswers relies on the
    // same order when it casts a shape to a row number.
    app->touch.shape = rhombel::touch::Shape::Fixed;
    app->open_dialog(ListAsk::Touch);
    EXPECT_EQ(list_of(*app).selected, 3u);
    EXPECT_EQ(list_of(*app).rows[1].text, "Light\tloud sooner: for a stiff keyboard, or one that is hard to play loud");

    // The selection is applied straight to the values, without the box and without telling the app
    // its name. The list therefore has to recognise "Jazz Club" from the values alone.
    rhombel_core::selections::Selector::find("Jazz Club")->apply(app->params);
    app->open_dialog(ListAsk::Space);
    EXPECT_EQ(list_of(*app).title, "Space\nSets the Reverb & output panel.");
    EXPECT_EQ(list_of(*app).rows[list_of(*app).selected].id, "Jazz Club");

    // This one list holds two groups of choices: rows 0 to 4 are levels, rows 5 and 6 are endings,
    // and the bullet marks the current one in each. No row offers -20 LUFS, so all five levels
    // stay unmarked and the selection falls back to row 0.
    app->file_level = rhombel_core::loudness::FileLevel::Lufs(-20);
    app->open_dialog(ListAsk::Files);
    EXPECT_EQ(list_of(*app).selected, 0u);
    for (std::size_t r = 0; r < 5; ++r) EXPECT_TRUE(list_of(*app).rows[r].text.starts_with("( ) Level: "));
    EXPECT_TRUE(list_of(*app).rows[5].text.starts_with("(\u2022) Ending: fade out\t"));
    // Now each group has its mark, level row 3 and ending row 6. The selection follows the level,
    // not the ending.
    app->file_level = rhombel_core::loudness::FileLevel::Peak();
    app->ring_out = true;
    app->open_dialog(ListAsk::Files);
    EXPECT_EQ(list_of(*app).selected, 3u);
    EXPECT_TRUE(list_of(*app).rows[3].text.starts_with("(\u2022) Level: peak -1 dB\t"));
    EXPECT_TRUE(list_of(*app).rows[6].text.starts_with("(\u2022) Ending: ring out\t"));

    const auto& built = rhombel::built_ins();
    // Built-in presets get an id from their index in built_ins(), so the first is "set:0". The
    // Presets list finds its row by the current preset's name, while the CompareWith list starts
    // at the top whatever that name is.
    app->preset_name = built[0].name;
    app->open_dialog(ListAsk::Presets);
    EXPECT_EQ(list_of(*app).rows[list_of(*app).selected].id, "set:0");
    app->open_dialog(ListAsk::CompareWith);
    EXPECT_EQ(list_of(*app).selected, 0u);

    // The cursor starts at the end of the name and counts characters, not bytes: "Müll ß" is 8
    // bytes in UTF-8, but the cursor is at 6.
    for (const auto& [name, cursor] : std::vector<std::pair<std::string, std::size_t>>{{"Kit", 3}, {"Müll ß", 6}}) {
        app->preset_name = name;
        app->open_dialog(ListAsk::SavePreset);
        const auto& n = std::get<Dialog::Naming>(app->dialog->kind);
        EXPECT_EQ(n.text, name);
        EXPECT_EQ(n.cursor, cursor);
        EXPECT_FALSE(n.all);  // nothing selected
        EXPECT_EQ(n.title, "Save preset");
        EXPECT_FALSE(n.overwrite);
    }
}

// ---------------------------------------------------------------- answers

TEST(LiveBoxes, ListAnswers) {
    const auto home = fresh("answers");
    auto app = make_app(home, {"Keys A"});
    // Answers are kept in this file, which lets the test read back with setting() what each one
    // stored.
    app->settings_path = home / "settings.json";

    // A heading stays open.
    app->dialog = Dialog{Dialog::List{0, "Preset", {{"heading:x", "x"}}, ListKind::Presets}};
    // The id prefix "heading:" marks a row that only titles a group, so confirming it neither
    // chooses anything nor closes the box.
    app->confirm_dialog();
    EXPECT_TRUE(app->dialog);
    app->dialog.reset();
    app->confirm_dialog();  // nothing open: nothing

    // Both the open port and the one still wished for are set, because choosing the empty row has
    // to drop both. A wish left behind would bring "Old" back into play after the user closed the
    // input.
    app->midi_input = "Keys A";
    app->wanted_input = "Old";
    app->dialog = Dialog{Dialog::List{0, "MIDI input", {{"", "(no MIDI input)"}}, ListKind::MidiIn}};
    app->confirm_dialog();
    EXPECT_EQ(app->status, "MIDI input closed.");
    EXPECT_FALSE(app->midi_input);
    EXPECT_FALSE(app->wanted_input);
    EXPECT_EQ(app->dialog.has_value(), false);
    EXPECT_EQ(setting(*app->settings_path, "midi_in"), std::nullopt);  // kept empty
    app->dialog =
        Dialog{Dialog::List{1, "MIDI input", {{"", "(no MIDI input)"}, {"Keys A", "Keys A"}}, ListKind::MidiIn}};
    app->confirm_dialog();
    EXPECT_EQ(setting(*app->settings_path, "midi_in"), "Keys A");

    // A reverb type pushes one undo entry before its six values change.
    const Params before = app->params;
    app->open_dialog(ListAsk::ReverbType);
    // This is a copy on purpose: the rows are read again after confirm_dialog, when the box they
    // came from need no longer exist.
    auto types = list_of(*app).rows;
    std::get<Dialog::List>(app->dialog->kind).selected = 5;
    app->confirm_dialog();
    EXPECT_EQ(app->status, fmt::format("Reverb: {}.", types[5].id));
    EXPECT_EQ(app->reverb_type(), types[5].id);
    ASSERT_EQ(app->undo.size(), 1u);
    EXPECT_EQ(app->undo.back(), before);
    // The answer only schedules the new engine. The build itself is left to later ticks, which
    // this test does not run.
    EXPECT_TRUE(app->rebuild_at);

    // The Space list.
    app->open_dialog(ListAsk::Space);
    std::get<Dialog::List>(app->dialog->kind).selected = 6;
    app->confirm_dialog();
    EXPECT_EQ(app->status, "Space: Jazz Club. It set Reverb & output; Undo takes it back.");
    // The name is again derived from the sound's values, so this shows that the selection really
    // was applied and not only announced.
    EXPECT_EQ(app->selections(), "Jazz Club");
    EXPECT_EQ(app->undo.size(), 2u);

    // Velocity curves: Light from Heavy keeps the amount, from Linear sets 0.5.
    const struct {
        // The curve and amount in force before the answer, the row picked, and the amount expected
        // afterwards.
        rhombel::touch::Shape from;
        double amount;
        std::size_t pick;
        double after;
    } shapes[] = {{rhombel::touch::Shape::Heavy, 0.8, 1, 0.8},
                  {rhombel::touch::Shape::Linear, 0.8, 1, 0.5},
                  {rhombel::touch::Shape::Linear, 0.8, 3, 0.8}};
    // The third case shows that leaving Linear does not reset the amount by itself: going to Fixed
    // keeps 0.8, while going to Light sets 0.5.
    for (const auto& c : shapes) {
        app->touch.shape = c.from;
        app->touch.amount = c.amount;
        app->open_dialog(ListAsk::Touch);
        std::get<Dialog::List>(app->dialog->kind).selected = c.pick;
        app->confirm_dialog();
        EXPECT_EQ(app->touch.amount, c.after);
        EXPECT_EQ(static_cast<std::size_t>(app->touch.shape), c.pick);
        EXPECT_EQ(app->status, fmt::format("Velocity curve: {}.", rhombel::touch::SHAPES[c.pick].label));
    }

    // Files: level rows and ending rows.
    app->open_dialog(ListAsk::Files);
    std::get<Dialog::List>(app->dialog->kind).selected = 2;
    app->confirm_dialog();
    EXPECT_EQ(app->file_level, rhombel_core::loudness::FileLevel::Lufs(-18));
    EXPECT_EQ(app->status,
              "Files: -18 LUFS (quieter still, with room for the loud passages, so the limiter seldom has anything to "
              "do).");
    app->open_dialog(ListAsk::Files);
    // Row 6 belongs to the endings, so it sets ring_out.
    std::get<Dialog::List>(app->dialog->kind).selected = 6;
    app->confirm_dialog();
    EXPECT_TRUE(app->ring_out);

    // MIDI out port chosen while MIDI out is off with nothing to send: only kept.
    app->dialog = Dialog{Dialog::List{0, "MIDI out", {{"Synth", "Synth"}}, ListKind::MidiOut}};
    app->confirm_dialog();
    EXPECT_EQ(app->midi_out_port, "Synth");
    EXPECT_EQ(setting(*app->settings_path, "midi_out"), "Synth");
    EXPECT_EQ(app->status,
              "MIDI out will send to \u201cSynth\u201d. Open a MIDI file, then MIDI out sends its notes there.");

    // Boxes that stay open, and questions.
    app->dialog = Dialog{Dialog::Compare{}};
    app->confirm_dialog();
    EXPECT_TRUE(app->dialog);
    // The reverb and space answers above left the sound changed, which is why the question comes.
    // It takes the place of the compare box that was open.
    app->ask_quit();
    const auto& q = std::get<Dialog::Question>(app->dialog->kind);
    EXPECT_EQ(q.label, "Discard and exit");
    EXPECT_EQ(q.text, "There are unsaved changes. Exit without saving?");
    // Confirming destroys the question that q refers to, so q is not used after this. Quitting
    // only sets a flag, and the app can go on being tested.
    app->confirm_dialog();
    EXPECT_TRUE(app->quit);
    EXPECT_FALSE(app->dialog);

    // Presets: with unsaved changes the question first, its answer opens.
    app->open_dialog(ListAsk::Presets);
    // Row 0 is the default preset, as the id in the question below shows. The question carries the
    // action to run in its "then" member, so confirming it opens the preset without going back to
    // the list.
    std::get<Dialog::List>(app->dialog->kind).selected = 0;
    app->confirm_dialog();
    ASSERT_TRUE(app->dialog);
    EXPECT_EQ(std::get<Dialog::Question>(app->dialog->kind).then, (Then{Then::Open{"builtin:default"}}));
    // Opening the preset makes its values the new point of comparison, and changed() turns false.
    app->confirm_dialog();
    EXPECT_FALSE(app->changed());

    // say appends after one blank, or stands alone.
    app->status.clear();
    app->say("One.");
    app->say("Two.");
    EXPECT_EQ(app->status, "One. Two.");
}

// "Browse for MIDI…" without the box program: the status line says so; no box is waited
// for.
THREADED_TEST(LiveBoxes, BrowsingWithoutTheBoxProgramSaysSo) {
    const auto home = fresh("no-box");
    auto app = make_app(home);
    // The path lies in the fresh folder and nothing is put there, so starting the program has to
    // fail.
    rhombel::browse::set_box_program(home / "no-box-program");
    app->open_dialog(ListAsk::MidiFile);
    ASSERT_EQ(list_of(*app).rows[0].id, "browse");
    std::get<Dialog::List>(app->dialog->kind).selected = 0;
    app->confirm_dialog();
    // The failure is reported at once by the confirmation. The tick below checks that polling for
    // a box that never opened does not replace the message.
    EXPECT_EQ(app->status, rhombel::browse::NO_BOX_PROGRAM);
    EXPECT_FALSE(app->file_chooser);
    app->tick();
    EXPECT_EQ(app->status, rhombel::browse::NO_BOX_PROGRAM);
}

// "Browse for MIDI…" again while the file box is open brings that box to the front (the
// stand-in box notes each time it is asked to) and opens no second one.
THREADED_TEST(LiveBoxes, BrowsingAgainBringsTheOpenBoxToTheFront) {
    // The box says it has started a moment after it is up: the window notes the box's
    // process just after starting it, and a raise asked for before that has none to reach.
    const auto home = fresh("box-again");
    const fs::path box = home / "rhombel-box";
    put(box, "#!/bin/sh\ntrap 'echo raised >> \"" + (home / "raised").string() + "\"' USR1\n" +
                 "sleep 0.2; echo started >> '" + (home / "started").string() + "'\n" + "while [ ! -e '" +
                 (home / "go").string() + "' ]; do sleep 0.02; done\nexit 1\n");
    fs::permissions(box, fs::perms::owner_all);
    rhombel::browse::set_box_program(box);
    ::unsetenv("DISPLAY");
    auto app = make_app(home);
    // A file that does not exist yet counts as 0 lines, so the loops below can poll before the box
    // has written anything.
    const auto lines = [&](const char* name) {
        std::ifstream in(home / name);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    // Takes the same path as a user choosing the first row of the MIDI file list. Both calls go
    // through it, so the app alone decides whether to open a box or raise the open one.
    const auto browse = [&] {
        app->open_dialog(ListAsk::MidiFile);
        std::get<Dialog::List>(app->dialog->kind).selected = 0;
        app->confirm_dialog();
    };
    browse();
    ASSERT_TRUE(app->file_chooser);
    // Waits at most 5 seconds. The line in "started" also proves that the handler is in place:
    // before that, USR1 would end the shell instead of being noted.
    for (int i = 0; i < 500 && lines("started") < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    browse();
    EXPECT_EQ(app->status, "Choose a MIDI file in the window that opened.");
    for (int i = 0; i < 500 && lines("raised") < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lines("raised"), 1);
    // The file lets the script leave its loop and exit. The app is then ticked until it has
    // collected that result and let go of file_chooser.
    put(home / "go", "");  // cancelled
    for (int i = 0; i < 500 && app->file_chooser; ++i) {
        app->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(app->file_chooser);
    EXPECT_EQ(app->status, "No file chosen.");
    // One line after both requests: the second one started no other process.
    EXPECT_EQ(lines("started"), 1);
}

// A box of the box program keeps the keyboard while it is open: asking to quit with
// unsaved changes brings it to the front and asks nothing (a question under it could not
// be answered, and Enter would choose in the box); once it has closed, the question comes.
THREADED_TEST(LiveBoxes, QuittingWhileABoxProgramBoxIsOpenBringsItToTheFrontFirst) {
    // The MIDI file box is held by the app in file_chooser, while the picture and colour boxes are
    // held by the video box. Quitting has to look in all three places.
    enum class Which { MidiFile, Picture, Colour };
    for (const Which which : {Which::MidiFile, Which::Picture, Which::Colour}) {
        SCOPED_TRACE(static_cast<int>(which));
        // Each round needs an empty folder. A "go" left from the round before would end the new
        // box at once, and old lines in "started" and "raised" would spoil the counts.
        const auto home = fresh("quit-under-box");
        const fs::path box = home / "rhombel-box";
        put(box, "#!/bin/sh\ntrap 'echo raised >> \"" + (home / "raised").string() + "\"' USR1\n" +
                     "sleep 0.2; echo started >> '" + (home / "started").string() + "'\n" + "while [ ! -e '" +
                     (home / "go").string() + "' ]; do sleep 0.02; done\nexit 1\n");
        fs::permissions(box, fs::perms::owner_all);
        rhombel::browse::set_box_program(box);
        ::unsetenv("DISPLAY");
        auto app = make_app(home);
        const auto lines = [&](const char* name) {
            std::ifstream in(home / name);
            int n = 0;
            for (std::string line; std::getline(in, line);) ++n;
            return n;
        };
        std::shared_ptr<rhombel::video::hand::VideoBox> video;
        if (which == Which::MidiFile) {
            app->open_dialog(ListAsk::MidiFile);
            std::get<Dialog::List>(app->dialog->kind).selected = 0;
            app->confirm_dialog();
            ASSERT_TRUE(app->file_chooser);
        } else {
            // The test shares the video box with the dialog, so it can poll the picture and colour
            // boxes and clear them itself further down.
            video = std::make_shared<rhombel::video::hand::VideoBox>();
            if (which == Which::Picture)
                video->picture_box = rhombel::browse::open_box(rhombel::browse::Kind{});
            else
                video->colour_box = rhombel::browse::colour({10, 20, 30});
            app->dialog = Dialog{Dialog::Video{video}};
        }
        for (int i = 0; i < 500 && lines("started") < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(lines("started"), 1);
        (void)app->params.set("drum_hardness", app->loaded.get("drum_hardness") + 0.01);
        // Without unsaved changes there would be nothing to ask about, and the final question
        // could not be expected.
        ASSERT_TRUE(app->unsaved());

        // The window's close button and Ctrl+Q alike (one at a time: a signal that comes
        // while the last one waits is one signal).
        app->ask_quit();
        // The first signal has to be noted before the second request is made, or the two could
        // merge and "raised" would stay at 1.
        for (int i = 0; i < 500 && lines("raised") < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app->run_action(Action{Action::QUIT});
        for (int i = 0; i < 500 && lines("raised") < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(lines("raised"), 2);
        EXPECT_FALSE(app->quit);
        if (video) {
            ASSERT_TRUE(app->dialog);
            EXPECT_TRUE(std::holds_alternative<Dialog::Video>(app->dialog->kind))
                << "the video box stays under its box";
        } else {
            // For the MIDI file box it does not matter whether a dialog is open, only that it is
            // not the question.
            EXPECT_FALSE(app->dialog && std::holds_alternative<Dialog::Question>(app->dialog->kind));
        }

        // The box closes (cancelled); the next request asks.
        put(home / "go", "");
        // True while any of the three boxes is open, whichever of the two owners holds it.
        const auto box_open = [&] {
            if (app->file_chooser) return true;
            return video && (video->picture_box || video->colour_box);
        };
        // The tick collects the result of the MIDI file box. The loop polls the other two itself:
        // try_recv gives a value once the box has ended, also when it was cancelled, and the reset
        // then marks it as closed.
        for (int i = 0; i < 500 && box_open(); ++i) {
            app->tick();
            if (video && video->picture_box && video->picture_box->try_recv()) video->picture_box.reset();
            if (video && video->colour_box && video->colour_box->try_recv()) video->colour_box.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(box_open());
        app->ask_quit();
        ASSERT_TRUE(app->dialog);
        const auto* q = std::get_if<Dialog::Question>(&app->dialog->kind);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->text, "There are unsaved changes. Exit without saving?");
        // Still 2: once the box is closed, a request to quit raises nothing and goes straight to
        // the question.
        EXPECT_EQ(lines("raised"), 2);
    }
}

// Confirming a naming box ends in one of three ways: the name is refused and the box stays, an
// existing preset is found and the box stays with "overwrite" set, or the file is written and the
// box closes.
TEST(LiveBoxes, SavingPresets) {
    const auto home = fresh("save");
    auto app = make_app(home);
    app->settings_path = home / "settings.json";
    // Puts up the box as if the name had been typed. The cursor at 2 is not the end of most names,
    // so the checks can tell a kept box from one opened anew. A given "overwrite" stands for a
    // user who has already agreed to replace that preset.
    auto save = [&](const std::string& text, std::optional<std::string> overwrite = std::nullopt) {
        app->dialog = Dialog{Dialog::Naming{2, std::move(overwrite), "Save preset", text}};
        app->confirm_dialog();
    };
    const struct {
        std::string text;
        std::string status;
    } refused[] = {
        {"   ", "Type a name for the preset first."},
        {"?!...", "Give the preset a name of 1\u2013100 characters with a letter or a number in it."},
        {std::string(101, 'k'), "Give the preset a name of 1\u2013100 characters with a letter or a number in it."},
    };
    // Blanks alone count as no name and get their own message. "?!..." has no letter or number,
    // and 101 characters is one too many; the 100 saved below are still accepted.
    for (const auto& r : refused) {
        save(r.text);
        EXPECT_EQ(app->status, r.status);
        const auto& n = std::get<Dialog::Naming>(app->dialog->kind);
        EXPECT_EQ(n.text, r.text);
        EXPECT_EQ(n.cursor, 2u);
        EXPECT_FALSE(n.overwrite);
    }

    // The value marks the sound, so the saved file can be told apart from the default and from the
    // later saves with 5 and 6.
    ASSERT_TRUE(app->params.set("drum_tuning", 4));
    save(std::string(100, 'k'));
    EXPECT_EQ(app->status, fmt::format("Preset saved: {}.", std::string(100, 'k')));
    // Blanks at both ends are dropped before the name is used, so the file, the status and the
    // preset name all read "Big Kit".
    save("  Big Kit ");
    EXPECT_EQ(app->status, "Preset saved: Big Kit.");
    const auto file = home / "presets" / "Big Kit.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->preset_name, "Big Kit");
    EXPECT_FALSE(app->changed());
    // A saved preset becomes the opened one, known by the id "file:" and its path. The same id
    // goes into the settings.
    EXPECT_EQ(app->opened, std::make_pair("file:" + file.string(), std::string("Big Kit")));
    EXPECT_EQ(setting(*app->settings_path, "preset"), "file:" + file.string());
    const auto doc = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(doc["params"]["drum_tuning"], 4);

    // A case variant asks first, then replaces the old file under the new name.
    ASSERT_TRUE(app->params.set("drum_tuning", 5));
    save("big kit");
    // Names are compared without regard to case, and the name asked about is kept in the box.
    // Nothing has been written yet, so the old file is still there.
    EXPECT_EQ(std::get<Dialog::Naming>(app->dialog->kind).overwrite, "big kit");
    EXPECT_TRUE(fs::exists(file));
    // Stepping back from the question keeps the box on the name as typed.
    app->run_action(Action{Action::CANCEL});
    ASSERT_TRUE(app->dialog && std::holds_alternative<Dialog::Naming>(app->dialog->kind));
    EXPECT_FALSE(std::get<Dialog::Naming>(app->dialog->kind).overwrite);
    EXPECT_EQ(std::get<Dialog::Naming>(app->dialog->kind).text, "big kit");
    EXPECT_EQ(std::get<Dialog::Naming>(app->dialog->kind).cursor, 2u);
    // The agreed name matches the typed one, so this goes through. Checking that "Big Kit.json" is
    // gone needs a file system that tells upper from lower case.
    save("big kit", "big kit");
    EXPECT_EQ(app->status, "Preset saved: big kit.");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(home / "presets" / "big kit.json"))["params"]["drum_tuning"], 5);

    // A folder that cannot be written: the old preset and the state stay.
    if (::geteuid() != 0) {
        // Without the write bit no file can be made or removed in the folder. Root is not held
        // back by these bits, hence the condition around this part.
        fs::permissions(home / "presets", fs::perms::owner_read | fs::perms::owner_exec);
        ASSERT_TRUE(app->params.set("drum_tuning", 6));
        // The replacement is already agreed to, so only the write can stop it. The old file has to
        // survive with its 5, which means it may not be removed before the new one is written, and
        // the sound with 6 has to stay marked as changed.
        save("BIG KIT", "BIG KIT");
        EXPECT_TRUE(app->status.starts_with("The preset could not be saved: ")) << app->status;
        EXPECT_EQ(app->preset_name, "big kit");
        EXPECT_TRUE(app->changed());
        EXPECT_EQ(nlohmann::json::parse(std::ifstream(home / "presets" / "big kit.json"))["params"]["drum_tuning"], 5);
        // The right to write is given back because the next save goes into the same folder.
        fs::permissions(home / "presets", fs::perms::owner_all);
    }

    // A layered sound names its layers.
    app->slot_on = {true, true, false, true};
    // Slots 0, 1 and 3 are on, which gives the letters A, B and D. The name is also given to the
    // other layers, as slot 3 shows.
    save("Three");
    EXPECT_EQ(app->status, "Preset saved: Three (layers A, B and D).");
    EXPECT_EQ(app->slots[3].preset_name, "Three");
}

TEST(LiveBoxes, APresetIsSavedConfirmedAndAskedAboutUnderItsListedName) {
    const auto home = fresh("listed");
    auto app = make_app(home);
    auto save = [&](const std::string& text, std::optional<std::string> overwrite = std::nullopt) {
        app->dialog = Dialog{Dialog::Naming{0, std::move(overwrite), "Save preset", text}};
        app->confirm_dialog();
    };
    const struct {
        // What goes into the box, and the name the preset list then shows. Separators and leading
        // dots or blanks fall away, so "../../evil" becomes "evil".
        std::string typed, listed;
    } cases[] = {
        {"a/b", "ab"},
        {"../../evil", "evil"},
        {". hidden kit", "hidden kit"},
    };
    for (const auto& c : cases) {
        save(c.typed);
        EXPECT_EQ(app->status, fmt::format("Preset saved: {}.", c.listed)) << c.typed;
        EXPECT_EQ(app->preset_name, c.listed) << c.typed;
        const auto file = home / "presets" / (c.listed + ".json");
        EXPECT_TRUE(fs::is_regular_file(file)) << c.typed;
        EXPECT_EQ(app->opened, std::make_pair("file:" + file.string(), c.listed)) << c.typed;
        // The list holds it under that name, so it steps from there and deletes.
        const auto order = app->preset_order();
        // The id and the name have to match as a pair, because stepping through presets and
        // deleting both find the current one in this order.
        EXPECT_NE(std::find(order.begin(), order.end(), std::make_pair("file:" + file.string(), c.listed)), order.end())
            << c.typed;
        app->delete_preset();
        ASSERT_TRUE(app->dialog) << c.typed << ": " << app->status;
        EXPECT_EQ(std::get<Dialog::Question>(app->dialog->kind).text,
                  fmt::format("Delete the preset \u201c{}\u201d?", c.listed));
        // delete_preset only asks. Dropping the question unanswered keeps the file, and the last
        // step of this test needs "ab" to exist.
        app->dialog.reset();
    }
    // Nothing was written outside the presets folder, and no file there is hidden.
    EXPECT_FALSE(fs::exists(home / "evil.json"));
    // Taken literally, "../../evil" would lead from home/presets to the parent of home. The check
    // above covers one level up, this one two.
    EXPECT_FALSE(fs::exists(home.parent_path() / "evil.json"));
    for (const auto& entry : fs::directory_iterator(home / "presets"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // Another name with the same listed name asks about that one.
    save("a:b");
    // "a:b" also reduces to "ab", saved in the first case. The question names the listed preset
    // that would be replaced, not the text as typed.
    EXPECT_EQ(std::get<Dialog::Naming>(app->dialog->kind).overwrite, "ab");
}

// ---------------------------------------------------------------- compare

THREADED_TEST(LiveCompare, StartTakeHearEnd) {
    const auto home = fresh("compare");
    auto app = make_app(home);
    // The app was made from the same default sound, so nothing differs.
    app->start_compare("builtin:default");
    ASSERT_TRUE(app->compare);
    EXPECT_EQ(app->status, "Comparing with Vororor Ida: 0 sliders differ. Tab switches between the two.");
    settle(*app);  // the compared sound is built: the message stays
    EXPECT_EQ(app->status, "Comparing with Vororor Ida: 0 sliders differ. Tab switches between the two.");
    EXPECT_TRUE(std::holds_alternative<Dialog::Compare>(app->dialog->kind));
    EXPECT_FALSE(app->compare->hidden_differs);

    const struct {
        const char* name;
        // Added to the default value of the named slider. Together, 5e-10 and 2e-9 show that a
        // difference is ignored up to a limit somewhere between them, so rounding in a file does
        // not show up as a change.
        double delta;
        std::size_t rows;
        // Set when a difference lies in a slider the box does not show. The message counts it all
        // the same: space_level gives no row, yet "1 slider differs".
        bool hidden;
        const char* message;
    } diffs[] = {
        {"space_level", 1.0, 0, true, "1 slider differs"},
        {"drum_tuning", 5e-10, 0, false, "0 sliders differ"},
        {"drum_tuning", 2e-9, 1, false, "1 slider differs"},
    };
    for (const auto& d : diffs) {
        // The file spells out every value of the default sound and then changes one, so the result
        // does not depend on what a preset leaves unsaid.
        nlohmann::json values = nlohmann::json::object();
        for (const auto& [spec, value] : default_sound().iter()) values[std::string(spec->name)] = value;
        values[d.name] = default_sound().get(d.name) + d.delta;
        nlohmann::json doc = {{"base", "default"}, {"params", values}};
        put(home / "other.json", doc.dump());
        // No comparison has to be ended first; starting another replaces the running one. The name
        // shown, "other", is the file name without its ending.
        app->start_compare("file:" + (home / "other.json").string());
        EXPECT_EQ(app->compare->rows.size(), d.rows) << d.name;
        EXPECT_EQ(app->compare->hidden_differs, d.hidden) << d.name;
        EXPECT_EQ(app->status, fmt::format("Comparing with other: {}. Tab switches between the two.", d.message));
    }

    // A layered preset: its first layer only.
    nlohmann::json first = nlohmann::json::object();
    for (const auto& [spec, value] : default_sound().iter()) first[std::string(spec->name)] = value;
    first["drum_hardness"] = 0.9;
    first["drum_tuning"] = 3;
    first["gain"] = -6;
    nlohmann::json layered = {{"base", "default"},
                              {"layers", {{{"params", first}}, {{"params", {{"kick_level", -3}}}, {"slot", "B"}}}}};
    put(home / "Layers.json", layered.dump());
    // Switched to the other sound before the restart, so the next start has something to keep.
    app->compare_hear(true);
    EXPECT_EQ(app->status, "Hearing other. Tab goes back to yours.");
    app->start_compare("file:" + (home / "Layers.json").string());
    EXPECT_TRUE(app->compare->hearing);  // kept over the restart
    // Each row is a panel and a slider. The kick_level of the second layer is missing here, which
    // shows that only the first layer is compared.
    EXPECT_EQ(app->compare->rows,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Drums", "drum_hardness"}, {"Drums", "drum_tuning"}, {"Reverb & output", "gain"}}));
    EXPECT_EQ(app->status, "Comparing with Layers: 3 sliders differ. Tab switches between the two.");
    app->compare_hear(false);
    EXPECT_EQ(app->status, "Hearing yours. Tab switches to Layers.");

    // A damaged preset leaves the comparison running.
    put(home / "bad.json", "{");
    // The detailed reason goes to stderr, while the status line gets a message for the user.
    // Capturing it lets the test check its start.
    testing::internal::CaptureStderr();
    app->start_compare("file:" + (home / "bad.json").string());
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("preset bad: "));
    EXPECT_EQ(app->status,
              "Can't open the preset \u201cbad\u201d: the file is damaged or was made by another version of Rhombel.");
    EXPECT_EQ(app->compare->name, "Layers");

    // Taking three values over pushes one undo entry; x is clamped, 0.5 goes the slider's way.
    const Params before = app->params;
    // The second argument says how far to go from the own value, 0, to the compared one, 1. So 2.0
    // counts as 1 and takes 0.9, -1.0 counts as 0 and changes nothing, and 0.5 puts the gain
    // halfway to -6.
    app->compare_set("drum_hardness", 2.0);
    app->compare_set("drum_tuning", -1.0);
    app->compare_set("gain", 0.5);
    EXPECT_EQ(app->params.get("drum_hardness"), 0.9);
    EXPECT_EQ(app->params.get("drum_tuning"), before.get("drum_tuning"));
    EXPECT_NEAR(app->params.get("gain"), (before.get("gain") - 6) / 2, 0.026);  // on the slider's grid
    ASSERT_EQ(app->undo.size(), 1u);
    EXPECT_EQ(app->undo.back(), before);
    // The closing message depends on whether any slider was taken over. The next comparison takes
    // none and is simply closed.
    app->end_compare();
    EXPECT_EQ(app->status, "The sliders taken from Layers are kept. Undo takes them back.");
    EXPECT_FALSE(app->compare);
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->params.get("drum_hardness"), 0.9);

    app->start_compare("set:0");
    app->end_compare();
    EXPECT_EQ(app->status, fmt::format("The comparison with {} is closed.", rhombel::built_ins()[0].name));
    // The "x" is a marker: with no comparison running, ending, hearing and taking over all have to
    // leave the status alone.
    app->status = "x";
    app->end_compare();
    app->compare_hear(true);
    app->compare_set("gain", 1);
    EXPECT_EQ(app->status, "x");
    EXPECT_TRUE(Compare::unseen("dynamics"));
    EXPECT_FALSE(Compare::unseen("gain"));
    // Lets the builds started by the comparisons and the taken sliders finish before the app is
    // destroyed.
    settle(*app);
}

// ---------------------------------------------------------------- on-screen keys

struct Wire final : rhombel::midiout::Port {
    // Shared, because the port is moved into the app while the test keeps reading what was sent.
    std::shared_ptr<std::vector<std::vector<std::uint8_t>>> sent =
        std::make_shared<std::vector<std::vector<std::uint8_t>>>();
    bool send_raw(std::span<const std::uint8_t> bytes) noexcept override {
        // The span only views the caller's buffer, so the bytes are copied to last beyond the
        // call.
        sent->emplace_back(bytes.begin(), bytes.end());
        return true;
    }
};

// Plays keys through hold_key_at twice over, first into a silent player whose engine logs its
// events, then into an open thru port. A live take runs the whole time and has to hold the notes
// of both.
THREADED_TEST(LiveKeys, OnScreenKeysReachThePlayerOrThru) {
    auto log = std::make_shared<test_support::ClickLog>();
    auto app = make_app();
    auto player = rhombel::player::Player::start(std::make_unique<test_support::ClickEngine>(log), 0.02,
                                                 rhombel::player::SILENT, 0);
    ASSERT_TRUE(player) << player.error();
    app->player.emplace(std::move(*player));
    // The take starts before the first key, or the counts at the end would fall short.
    app->player->live_take->begin();

    // Velocity 0 plays 1, 200 plays 127; sliding from 60 to 62 ends 60 at the same time.
    app->hold_key_at(true, 60, 0);
    // Pressing another key while one is held is a slide: the held key is let go first, then the
    // new one sounds.
    app->hold_key_at(true, 62, 200);
    app->hold_key_at(false, 62, 0);
    app->hold_key_at(false, 62, 0);  // nothing held: nothing sent
    EXPECT_FALSE(app->held);
    // The second release of 62 found nothing held, so only 60 and 62 are listed.
    ASSERT_EQ(app->released_keys.size(), 2u);
    EXPECT_EQ(app->released_keys[0].first, 60);

    // Slot C edited and off, D on channels 10 and 11: channel 10.
    app->slot = 2;
    app->slot_on = {false, false, false, true};
    // The channels are a bit mask counted from 0. Slot C is being edited but is off, so the key
    // goes to slot D, the only one that is on, and of its two channels the lowest is used.
    app->mix[3].channels = (1u << 10) | (1u << 11);
    app->hold_key_at(true, 40, 90);
    app->hold_key_at(false, 40, 0);
    app->slot_on = {true, false, false, false};
    app->slot = 0;

    // With the curve for all notes the keyboard's curve maps the velocity.
    rhombel::touch::Touch fixed;
    fixed.shape = rhombel::touch::Shape::Fixed;
    // With the Fixed shape each press sounds at this loudness: the 30 played below is heard as
    // 100.
    fixed.loudest = 100;
    fixed.all_notes = true;
    app->set_touch(fixed);
    // Read before the press, so the check shows that an on-screen key also updates the last
    // velocity noted by the player.
    const auto before = app->player->velocities->last_note.load();
    app->hold_key_at(true, 50, 30);
    EXPECT_NE(app->player->velocities->last_note.load(), before);
    app->hold_key_at(false, 50, 0);

    // With thru open the keys go out on channel 1 and the kit stays silent.
    Wire wire;
    // Taken before the port is moved away, so both still point to the same list.
    auto sent = wire.sent;
    {
        // The port is put in place under the lock that guards it. The inner block lets go of the
        // lock before the next key is played.
        std::lock_guard lock(app->thru->lock);
        app->thru->port = std::make_unique<Wire>(std::move(wire));
    }
    app->hold_key_at(true, 64, 100);
    app->hold_key_at(true, 65, 101);  // the curve for all notes still maps it to 100
    app->hold_key_at(false, 65, 0);
    // 0x90 is a note on and 0x80 a note off, both on the first channel. Sliding from 64 to 65
    // sends the release of 64 before the press of 65.
    EXPECT_EQ(*sent,
              (std::vector<std::vector<std::uint8_t>>{{0x90, 64, 100}, {0x80, 64, 0}, {0x90, 65, 100}, {0x80, 65, 0}}));

    const auto take = app->player->live_take->end();
    ASSERT_TRUE(take);
    // Wait until the last note off on the sound path has been rendered (at most 5 s).
    const std::uint64_t last = app->released_keys.back().second + 4096;
    // Compares the player's clock with the time of the last release plus a margin of 4096, both on
    // the same count.
    for (int i = 0; i < 500 && app->player->clock->now() < last; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.reset();  // stops the player before its engine's log is read

    std::vector<std::tuple<std::uint8_t, bool, std::uint8_t, std::uint8_t>> heard;  // channel, on, key, velocity
    // Other events in the log are passed over. Releases are entered with velocity 0, so the
    // comparison does not depend on their own velocity.
    for (const auto& e : log->events)
        if (e.kind.is_note_on() || e.kind.tag == EventKind::Tag::NoteOff)
            heard.emplace_back(e.channel, e.kind.is_note_on(), e.kind.key(),
                               e.kind.is_note_on() ? e.kind.velocity() : 0);
    // Presses made within one audio block may sound in either order; each key's press comes
    // before its release.
    std::stable_sort(heard.begin(), heard.end(),
                     [](const auto& a, const auto& b) { return std::get<2>(a) < std::get<2>(b); });
    // Sorted by key, so 40 comes first although it was played third. Velocity 0 was raised to 1
    // and 200 cut to 127. Keys 64 and 65 are missing because they went out through thru and not to
    // the engine.
    EXPECT_EQ(heard, (std::vector<std::tuple<std::uint8_t, bool, std::uint8_t, std::uint8_t>>{{10, true, 40, 90},
                                                                                              {10, false, 40, 0},
                                                                                              {0, true, 50, 100},
                                                                                              {0, false, 50, 0},
                                                                                              {0, true, 60, 1},
                                                                                              {0, false, 60, 0},
                                                                                              {0, true, 62, 127},
                                                                                              {0, false, 62, 0}}));
    // The take holds every press and release, on both paths.
    std::size_t ons = 0, offs = 0;
    // Six keys were pressed and released: 60, 62, 40 and 50 through the player, 64 and 65 through
    // thru.
    for (const auto& [t, kind] : *take) (kind.is_note_on() ? ons : offs) += 1;
    EXPECT_EQ(ons, 6u);
    EXPECT_EQ(offs, 6u);
}

}  // namespace
