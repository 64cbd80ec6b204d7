// The live program's sliders and preset library, driven through a detached App: the
// shown keys and the selection, snapping and nudging, the value texts, rolling, the
// user's preset files, stepping, safe file names and deleting into presets/deleted.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/knob_text.hpp"
#include "rhombel/live/app/preset_library.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace {

using namespace rhombel::live;
namespace fs = std::filesystem;

Params default_sound() { return *rhombel::player_preset("default"); }

fs::path fresh(const std::string& name) { return test_support::fresh_dir(name); }

// The unnamed stream closes at the end of its statement, so the file is complete when put returns.
// A file already there is overwritten.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The build hook answers with a ClickEngine on a log of its own, so a rebuild needs no real drum
// engine. Tests that read or write files under the home folder pass one; the others leave it
// empty.
std::unique_ptr<App> make_app(const fs::path& home = {}) {
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
        return EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
    };
    auto app = App::detached(default_sound(), std::string(rhombel::product::current().default_preset), 48000,
                             std::move(hooks));
    app->home = home;
    return app;
}

// Ticks the App until no build is left and no rebuild is due. It gives up after 2500 rounds of at
// least 2 ms, 5 s or more in all, and returns without failing, so it is the caller's next
// expectation that shows a build that did not end.
void settle(App& app) {
    for (int i = 0; i < 2500 && (!app.builds.empty() || app.rebuild_at); ++i) {
        app.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---------------------------------------------------------------- sliders

TEST(LiveSliders, ShownKeysAndTheSelection) {
    EXPECT_EQ(App::visible(3).size(), 40u);
    EXPECT_EQ(App::visible(7).size(), 40u);
    EXPECT_EQ(App::visible(2).size(), 15u);
    EXPECT_EQ(App::visible(2).front(), "reverb_amount");
    EXPECT_TRUE(App::visible(1).empty());
    EXPECT_TRUE(App::visible(0).empty());

    auto app = make_app();
    app->sliders = 2;
    // Past the end: of the 15 sliders shown the last one, index 14, counts as selected.
    app->selected_slider = 99;
    EXPECT_EQ(app->selected(), "dynamic_range");
    app->sliders = 1;
    EXPECT_EQ(app->selected(), std::nullopt);
    // With no slider shown there is nothing to move, so both calls must leave the sound alone and
    // set no rebuild.
    const Params before = app->params;
    app->nudge(1);
    app->adjust(0.05);
    EXPECT_EQ(app->params, before);
    EXPECT_FALSE(app->rebuild_at);
}

TEST(LiveSliders, SetSlidersKeepsTheSelectedKeyAndTheSetting) {
    const auto home = fresh("sliders");
    auto app = make_app(home);
    app->settings_path = home / "settings.json";
    // The level is stored within 1 to 3: 0 becomes 1 and 7 becomes 3. The selection follows the
    // key and not the index: gain stays selected from 3 to 2 and back although those levels show
    // 40 and 15 keys, while kick_ring, absent from level 2, gives way to the first key there,
    // reverb_amount.
    const struct {
        std::uint8_t from;
        std::string_view selected;
        std::uint8_t level, stored;
        std::string_view after;
        std::string status;
    } cases[] = {
        {3, "kick_ring", 0, 1, "", "Settings: hidden."},
        {1, "", 7, 3, "drum_hardness", "Settings: all."},
        {3, "kick_ring", 2, 2, "reverb_amount", "Settings: mix & touch (the bottom row)."},
        {3, "gain", 2, 2, "gain", "Settings: mix & touch (the bottom row)."},
        {2, "gain", 3, 3, "gain", "Settings: all."},
    };
    for (const auto& c : cases) {
        app->sliders = c.from;
        const auto keys = App::visible(c.from);
        const auto at = std::find(keys.begin(), keys.end(), c.selected);
        app->selected_slider = at == keys.end() ? 0 : static_cast<std::size_t>(at - keys.begin());
        app->set_sliders(c.level);
        EXPECT_EQ(app->sliders, c.stored) << c.selected;
        EXPECT_EQ(app->selected().value_or(""), c.after) << c.selected;
        EXPECT_EQ(app->status, c.status);
        EXPECT_EQ(setting(*app->settings_path, "sliders"), std::to_string(c.stored));
    }
}

TEST(LiveSliders, SnappingAndNudging) {
    // With fine off eq_125 lands on halves, 3.26 going to 3.5, and with it on tenths, 3.26 going
    // to 3.3. drum_hardness lands on thousandths. gain's step is a thousandth of its 52 dB, 0.052:
    // -100 is held at the low end, -40, which is -769.23 steps, and the nearest whole number of
    // them, -769, gives -39.988.
    const struct {
        const char* key;
        double value;
        bool fine;
        double stored;
    } set[] = {
        {"eq_125", 3.26, false, 3.5},
        {"eq_125", 3.26, true, 3.3},
        {"eq_125", 0.01, false, 0.0},
        {"eq_125", 99, false, 12.0},
        {"drum_hardness", 0.5004, false, 0.5},
        {"drum_hardness", 0.5012, false, 0.501},
        // The grid is whole steps from 0, so a range whose ends are no whole step lies short of them.
        {"gain", -100, false, -39.988},
    };
    for (const auto& c : set) {
        // A fresh App for each case, so that the rebuild checked below was asked for by this one
        // call.
        auto app = make_app();
        app->set_knob_to(c.key, c.value, c.fine);
        EXPECT_NEAR(app->params.get(c.key), c.stored, 1e-12) << c.key << " " << c.value;
        ASSERT_TRUE(app->rebuild_at);
        EXPECT_EQ(*app->rebuild_at - app->now() <= std::chrono::milliseconds(250), true);
    }
    // What one step is worth depends on the slider: 0.1 for gain and kick_size, 0.01 for toms_size
    // and reverb_decay. The result sits on a multiple of it, so gain goes from -3.47 to -3.4 and
    // not to -3.37, and eq_500 stays at its top of 12.
    const struct {
        const char* key;
        double from, steps, stored;
    } nudges[] = {
        {"gain", -3.47, 1, -3.4},    {"eq_500", 12, 1, 12},      {"drum_hardness", 0.5, -1, 0.49},
        {"toms_size", 14, 1, 14.01}, {"kick_size", 22, 1, 22.1}, {"reverb_decay", 1.6, -1, 1.59},
    };
    for (const auto& c : nudges) {
        auto app = make_app();
        ASSERT_TRUE(app->params.set(c.key, c.from));
        const auto keys = App::visible(3);
        app->selected_slider = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), c.key) - keys.begin());
        app->nudge(c.steps);
        EXPECT_NEAR(app->params.get(c.key), c.stored, 1e-9) << c.key;
    }
    // adjust moves by a fraction of the range, snapped: 5% of gain's 52 dB.
    auto app = make_app();
    const auto keys = App::visible(3);
    app->selected_slider = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), "gain") - keys.begin());
    app->adjust(0.05);
    // 2.6 is 50 steps of 0.052, so snapping leaves it as it is; the sum comes out so because the
    // default sound's gain is 0.
    EXPECT_NEAR(app->params.get("gain"), 2.6, 1e-9);
}

TEST(LiveSliders, ValueTexts) {
    // In these cases a size below 10 gets two decimals, below 100 one, and from 100 on none. A
    // narrow range can ask for more: 14 within 10 to 18 has two. 10.25 is an exact tie and goes to
    // the even digit, 10.2.
    const struct {
        double value, min, max;
        const char* text;
    } cases[] = {
        {0, -40, 12, "0.00"}, {0.5, 0, 1, "0.50"},     {22, 16, 26, "22.0"},     {14, 10, 18, "14.00"},
        {12, 0, 80, "12.0"},  {1.6, 0.2, 10, "1.60"},  {-3.5, -12, 12, "-3.50"}, {124.56, 0, 200, "125"},
        {24, 12, 54, "24.0"}, {10.25, 0, 100, "10.2"}, {-12, -12, 12, "-12.0"},  {100, 0, 1000, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_knob(c.value, c.min, c.max), c.text) << c.value;
    EXPECT_DOUBLE_EQ(knob_unit(10), 0.1);
}

TEST(LiveSliders, RollVariesTheDrumsGroupOnly) {
    for (std::uint64_t seed : {1ull, 2ull, 0xFFFFFFFFFFFFFFFFull}) {
        auto app = make_app();
        const Params before = app->params;
        app->roll_seeded(before.values(), 0.1, 0.25, seed);
        EXPECT_TRUE(app->rebuild_at);
        for (const auto& [spec, value] : app->params.iter()) {
            const bool drums = spec->name == "drum_hardness" || spec->name == "drum_tuning" ||
                               spec->name == "drum_ring" || spec->name == "drum_glide" || spec->name == "snare_wires" ||
                               spec->name == "hit_variation";
            if (!drums) {
                EXPECT_EQ(value, before.get(spec->name)) << spec->name;
            }
            EXPECT_GE(value, spec->min);
            EXPECT_LE(value, spec->max);
        }
        // drum_tuning moves at most 0.25 of its 24 semitones; drum_ring by 16^0.25 at most.
        EXPECT_LE(std::abs(app->params.get("drum_tuning") - before.get("drum_tuning")), 6.0 + 1e-9);
        // The ring is varied by a factor and not by a sum, so the quotient is what is bounded:
        // 16^0.25 is 2, hence 0.5 to 2.
        const double ring = app->params.get("drum_ring") / before.get("drum_ring");
        EXPECT_TRUE(ring >= 0.5 - 1e-9 && ring <= 2.0 + 1e-9) << ring;
        // The same seed draws the same sound.
        auto again = make_app();
        again->roll_seeded(before.values(), 0.1, 0.25, seed);
        EXPECT_EQ(again->params, app->params);
    }
}

TEST(LiveSliders, SelectionsNameTheSpaceChoice) {
    auto app = make_app();
    const auto* studio = rhombel_core::selections::Selector::find("Studio");
    ASSERT_NE(studio, nullptr);
    studio->apply(app->params);
    // Asked twice, since a repeated call must read the same. The change below must then turn up as
    // "custom", so an answer may not outlive the sound it was worked out for.
    EXPECT_EQ(app->selections(), "Studio");
    EXPECT_EQ(app->selections(), "Studio");
    ASSERT_TRUE(app->params.set("reverb_decay", 9.5));
    EXPECT_EQ(app->selections(), "custom");
}

// ---------------------------------------------------------------- the library

TEST(LivePresetLibrary, FileNames) {
    // Control characters and signs such as / : ? * and the double quote go first, then dots and
    // spaces at both ends, and last the Windows device names get a suffix. The order matters:
    // "../../evil" loses its slashes and then all four dots, and ".con" is already con when the
    // names are compared. That match ignores case and wants exactly one digit after COM or LPT, so
    // COM12 and COM stay. A name of dots alone ends up empty.
    const struct {
        std::string name, file;
    } cases[] = {
        {"My/Kit: big?", "MyKit big"},
        {"Kit. . .", "Kit"},
        {"  Kit  ", "Kit"},
        {"...", ""},
        {"a\tb\nc", "abc"},
        {"con", "con preset"},
        {"Nul", "Nul preset"},
        {"cOm7", "cOm7 preset"},
        {"LPT0", "LPT0 preset"},
        {"COM12", "COM12"},
        {"CONsole", "CONsole"},
        {"COM", "COM"},
        {"Süße Trommel", "Süße Trommel"},
        {"\x7f<Kit>|\"x\"*", "Kitx"},
        {"../../evil", "evil"},
        {". .hidden", "hidden"},
        {".con", "con preset"},
    };
    for (const auto& c : cases) EXPECT_EQ(preset_file_name(c.name), c.file) << c.name;
}

TEST(LivePresetLibrary, FilesOrderAndRows) {
    const auto home = fresh("rows");
    // Nothing has been put into home yet: the list is empty, and the rows below have no heading
    // for saved presets.
    EXPECT_TRUE(preset_files(home).empty());
    auto rows = App::preset_items(home);
    EXPECT_EQ(rows.front().id, "builtin:default");
    EXPECT_EQ(rows.front().text, fmt::format("{}\t{}", rhombel::product::current().default_preset,
                                             rhombel::product::current().default_description));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), Row{"heading:saved", "Your presets"}), 0);

    const auto dir = home / "presets";
    // Each file stands for one rule. Loud.JSON drops out as the ending is matched by case, and
    // .json as it has no name before the ending; a folder and unreadable JSON are listed all the
    // same. Capitals sort first, so Zed comes before beta.
    put(dir / "beta.json", "{\"layers\": [{}, {}, {}]}");
    put(dir / "Zed.json", "{\"layers\": [{}]}");
    put(dir / "Loud.JSON", "{}");
    put(dir / "empty.json", "{\"layers\": []}");
    put(dir / "single.json", "{\"base\": \"default\"}");
    put(dir / "broken.json", "{\"layers\": [");
    put(dir / ".json", "{}");
    fs::create_directories(dir / "folder.json");
    const auto files = preset_files(home);
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& f : files) names.push_back(f.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Zed.json", "beta.json", "broken.json", "empty.json", "folder.json",
                                               "single.json"}));

    rows = App::preset_items(home);
    const auto saved = std::find(rows.begin(), rows.end(), Row{"heading:saved", "Your presets"});
    ASSERT_NE(saved, rows.end());
    std::vector<std::string> notes;
    for (auto it = saved + 1; it != rows.end(); ++it) notes.push_back(it->text);
    // The number of layers is told when the file can be read and holds a `layers` array: an empty
    // one counts 0, while broken, folder and single get the plain text.
    EXPECT_EQ(notes,
              (std::vector<std::string>{"Zed\tYour saved preset, 1 layers.", "beta\tYour saved preset, 3 layers.",
                                        "broken\tYour saved preset.", "empty\tYour saved preset, 0 layers.",
                                        "folder\tYour saved preset.", "single\tYour saved preset."}));
    EXPECT_EQ((saved + 1)->id, "file:" + (dir / "Zed.json").string());
    // Built-ins sit under their family headings, a heading wherever the family changes.
    const auto list = rhombel::built_ins();
    std::size_t built = 0, headings = 0;
    // Starts past the default sound's row, which has no heading above it, and ends at the saved
    // heading, so the rows between are built-ins and family headings.
    for (auto it = rows.begin() + 1; it != saved; ++it) (is_heading(*it) ? headings : built) += 1;
    EXPECT_EQ(built, list.size());
    std::size_t changes = 0;
    std::string family;
    for (const auto& b : list)
        if (b.family != family) {
            family = b.family;
            ++changes;
        }
    EXPECT_EQ(headings, changes);
}

THREADED_TEST(LivePresetLibrary, OrderAndStepping) {
    const auto home = fresh("steps");
    put(home / "presets" / "Mine.json", "{\"base\": \"default\", \"params\": {\"drum_tuning\": 3}}");
    put(home / "presets" / "Other.json", "{\"base\": \"default\", \"params\": {\"drum_tuning\": -3}}");
    auto app = make_app(home);
    const auto order = app->preset_order();
    const std::size_t n = rhombel::built_ins().size();
    // The default sound at 0, the n built-ins at 1 to n, then the two files: Mine at n + 1 and
    // Other at n + 2.
    ASSERT_EQ(order.size(), n + 3);
    EXPECT_EQ(order[1].first, "set:0");
    EXPECT_EQ(order.back(), std::make_pair("file:" + (home / "presets" / "Other.json").string(), std::string("Other")));

    // From the default sound: no step back, forward to the first built-in.
    EXPECT_EQ(app->preset_step(order, false), std::nullopt);
    EXPECT_EQ(app->preset_step(order, true), "set:0");
    // A name that is no entry: forward to the first, back to the last.
    app->preset_name = "gone";
    EXPECT_EQ(app->preset_step(order, true), "builtin:default");
    EXPECT_EQ(app->preset_step(order, false), order.back().first);
    // The last file: no step forward; stepping back opens the one before.
    app->open_preset(order.back().first);
    settle(*app);
    EXPECT_EQ(app->preset_step(order, true), std::nullopt);
    app->step_preset(true);
    EXPECT_EQ(app->preset_name, "Other");
    app->step_preset(false);
    EXPECT_EQ(app->preset_name, "Mine");
    EXPECT_EQ(app->params.get("drum_tuning"), 3);
    EXPECT_FALSE(app->steps_at);
    // A user file named like a built-in: `opened` tells which of the two is current.
    put(home / "presets" / (rhombel::built_ins()[0].name + ".json"), "{\"base\": \"default\"}");
    // The new file makes n + 4 entries. Its name sorts before Mine, so it takes index n + 1, the
    // first after the built-ins.
    const auto twice = app->preset_order();
    app->open_preset(twice[n + 1].first);
    settle(*app);
    EXPECT_EQ(app->preset_name, rhombel::built_ins()[0].name);
    // Going by the name alone would find the built-in at index 1, and the step back would give the
    // default sound at 0 in place of the last built-in at n.
    EXPECT_EQ(app->preset_step(twice, false), twice[n].first);

    // Unsaved changes ask first and open nothing.
    ASSERT_TRUE(app->params.set("drum_tuning", 7));
    app->step_preset(true);
    ASSERT_TRUE(app->dialog);
    const auto* q = std::get_if<Dialog::Question>(&app->dialog->kind);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->label, "Open preset");
    EXPECT_EQ(q->text, "Open this preset? The changes you have made are not saved.");
    EXPECT_EQ(q->then, (Then{Then::Open{*app->preset_step(twice, true)}}));
    EXPECT_EQ(app->params.get("drum_tuning"), 7);

    // The tick works out the arrows.
    app->dialog.reset();
    app->tick();
    // Entry n + 1 of n + 4 has a neighbour on both sides, so both are true.
    EXPECT_EQ(app->preset_steps, (std::array<bool, 2>{true, true}));
}

TEST(LivePresetLibrary, DeletingMovesIntoTheDeletedFolder) {
    const auto home = fresh("delete");
    auto app = make_app(home);
    // The App still has the default sound open, which is no file of the user's: it is refused
    // before a question is asked.
    app->delete_preset();
    EXPECT_EQ(app->status, "A built-in preset can't be deleted. Only your own presets can.");
    EXPECT_FALSE(app->dialog);

    for (int round = 1; round <= 3; ++round) {
        // The file is named in small letters and the preset is not: the search ignores case, and
        // the question carries the path as it is on disk.
        put(home / "presets" / "my kit.json", "{\"base\": \"default\"}");
        app->preset_name = "My Kit";
        app->delete_preset();
        ASSERT_TRUE(app->dialog);
        const auto& q = std::get<Dialog::Question>(app->dialog->kind);
        EXPECT_EQ(q.label, "Delete");
        EXPECT_EQ(q.text, "Delete the preset \u201cMy Kit\u201d?");
        const auto& d = std::get<Then::Delete>(q.then.kind);
        EXPECT_EQ(d.path, home / "presets" / "my kit.json");
        // Called directly in place of answering the question. Path and name are passed apart,
        // since the file moved is my kit.json but its name in the deleted folder comes from "My
        // Kit".
        app->delete_preset_file(d.path, d.name);
        EXPECT_EQ(app->status, "Preset deleted: My Kit.");
        EXPECT_FALSE(fs::exists(home / "presets" / "my kit.json"));
    }
    const auto deleted = home / "presets" / "deleted";
    // Three rounds, three files: a name already taken in the folder gets _2, then _3, so no
    // earlier deletion is overwritten.
    EXPECT_TRUE(fs::exists(deleted / "My Kit.json"));
    EXPECT_TRUE(fs::exists(deleted / "My Kit_2.json"));
    EXPECT_TRUE(fs::exists(deleted / "My Kit_3.json"));
    EXPECT_EQ(app->preset_name, "My Kit");  // the sound stays as it was

    // A file gone meanwhile, and a "deleted" that is a file.
    app->delete_preset_file(home / "presets" / "gone.json", "gone");
    EXPECT_TRUE(app->status.starts_with("The preset gone could not be deleted: ")) << app->status;
    const auto other = fresh("delete-blocked");
    // A plain file in the folder's place means the folder cannot be made, and the preset must stay
    // where it was.
    put(other / "presets" / "deleted", "a file");
    put(other / "presets" / "x.json", "{}");
    app->home = other;
    app->delete_preset_file(other / "presets" / "x.json", "x");
    EXPECT_TRUE(app->status.starts_with("The preset x could not be deleted: ")) << app->status;
    EXPECT_TRUE(fs::exists(other / "presets" / "x.json"));

    // A "deleted" folder that holds every name the preset may take there: it stays put.
    const auto full = fresh("delete-full");
    put(full / "presets" / "Full.json", "{}");
    put(full / "presets" / "deleted" / "Full.json", "{}");
    // Full.json and Full_2.json to Full_999.json are all taken, so the numbering runs out after
    // 999 names and the move fails instead of replacing a file.
    for (int n = 2; n <= 999; ++n) put(full / "presets" / "deleted" / ("Full_" + std::to_string(n) + ".json"), "{}");
    app->home = full;
    app->delete_preset_file(full / "presets" / "Full.json", "Full");
    EXPECT_EQ(app->status, "The preset Full could not be deleted: File exists.");
    EXPECT_TRUE(fs::exists(full / "presets" / "Full.json"));
}

}  // namespace

namespace {

TEST(LiveHelp, RowsAndThePlugInFilter) {
    const auto all = rhombel::live::App::help_rows(false);
    ASSERT_EQ(all.size(), 37u);
    EXPECT_EQ(all[3].key, "Alt+Page Up, Alt+Page Down");
    EXPECT_EQ(all[20].where, "");
    EXPECT_EQ(all[36].what, "Quit. Changes that aren't saved are asked about first.");
    // A letter key is the lower-case one typed; only after Shift+ or Ctrl+ is it a capital.
    for (const auto& r : all) {
        const std::string_view k = r.key;
        for (std::size_t i = 0; i < k.size(); ++i) {
            // A character is alone when it stands between the start or a space and the end, a
            // comma or a space. The U of "Page Up" is followed by p, and a letter after Shift+
            // comes after a plus sign, so neither is caught.
            const bool alone = (i == 0 || k[i - 1] == ' ') && (i + 1 == k.size() || k[i + 1] == ',' || k[i + 1] == ' ');
            EXPECT_FALSE(alone && k[i] >= 'A' && k[i] <= 'Z') << k;
        }
    }
    const auto host = rhombel::live::App::help_rows(true);
    EXPECT_EQ(host.size(), 24u);
    // Compares a row's whole key text, so "m" forbids the row for that key and not rows with an m
    // in them.
    for (const auto& r : host)
        for (const char* hidden : {"m", "Ctrl+Q", "o, Space, F5, F6", ", and .", "Shift+5"}) EXPECT_NE(r.key, hidden);
    EXPECT_EQ(std::count_if(host.begin(), host.end(), [](const auto& r) { return r.key.empty(); }), 4);

    // The plug-in's help speaks only of what the plug-in has: no MIDI input or output
    // ports, files, Lyrandel or videos, no key of an action that does nothing there.
    std::vector<std::string_view> texts = {rhombel::live::App::help_playing(true)};
    for (const auto& r : host) texts.insert(texts.end(), {r.key, r.what, r.where});
    // The search minds case and finds parts of words, so "file" forbids "files" as well.
    for (const std::string_view text : texts)
        for (const char* absent : {"MIDI in", "MIDI out", "MIDI file", "Lyrandel", "file", "video", "Render", "Record",
                                   "Quit", "Each keyboard"})
            EXPECT_EQ(text.find(absent), std::string_view::npos) << absent << " in: " << text;
    // The text outside a host does speak of the MIDI ports, so the search above is for words in
    // which the two texts really differ.
    EXPECT_NE(rhombel::live::App::help_playing(false).find("MIDI in at the top"), std::string_view::npos);
}

}  // namespace
