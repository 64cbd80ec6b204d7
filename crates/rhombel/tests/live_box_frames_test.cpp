// The live window's boxes drawn through the toolkit without a window (font atlas built,
// frames begun and rendered, the pointer and keys made up): titles, click-outside rules,
// layout numbers, the naming entry's caret, the copy line on a made-up clock, the
// compare box, slot settings, the help table, About, the curve editor's rules, and the
// user guide and the saved-file buttons through stand-ins for xdg-open, gdbus and xclip.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/threaded.hpp"
#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/boxes/boxes.hpp"
#include "rhombel/live/guide.hpp"
#include "rhombel/live/label.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/video/hand/copy_state.hpp"
#include "rhombel/video/hand/video_box.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace rhombel::live::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stand-in programs first on PATH: each records its arguments (one a line) and exits
// with the code it was given.
class FakeTools {
public:
    // With `keep_system_path` false, its "bin" is the whole PATH: no other program is found.
    explicit FakeTools(bool keep_system_path = true) {
        root_ = fs::temp_directory_path() / ("rhombel-boxes-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        const std::string path =
            keep_system_path ? (root_ / "bin").string() + ":" + old_path_ : (root_ / "bin").string();
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeTools() {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(root_);
    }
    // Exits after `delay` when one is given.
    void tool(const std::string& name, int code = 0, const char* delay = nullptr) const {
        const fs::path script = root_ / "bin" / name;
        std::ofstream(script) << "#!/bin/sh\nout='" << (root_ / (name + ".args")).string() << "'\n"
                              << ": > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                              << "/bin/cat > /dev/null\n/bin/mv \"$out.tmp\" \"$out\"\n"
                              << (delay != nullptr ? std::string("/bin/sleep ") + delay + "\n" : std::string())
                              << "exit " << code << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    // The recorded arguments, waiting up to 5 s for a tool started on another thread.
    std::vector<std::string> args(const std::string& name) const {
        const fs::path file = root_ / (name + ".args");
        for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool ran(const std::string& name) const { return fs::exists(root_ / (name + ".args")); }
    void forget(const std::string& name) const { fs::remove(root_ / (name + ".args")); }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    std::string old_path_;
};

class Boxes : public ::testing::Test {
protected:
    Boxes() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        fonts = std::make_unique<Fonts>(Faces::find());
        Hooks hooks;
        hooks.now = [this] { return clock; };
        app = App::detached(*player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
    }
    ~Boxes() override {
        app.reset();
        fonts.reset();
        ImGui::DestroyContext();
    }

    // One frame with the boxes over a window of w x h points.
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        (void)fonts->prepare(scale);
        unsigned char* pixels = nullptr;
        int tw = 0, th = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 30;
        ImGui::NewFrame();
        boxes(*app, *fonts, {0, 0, w, h}, state);
        ImGui::Render();
        state.wheel_steps = 0;
        state.pointer_active = false;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    void open(Dialog d) {
        app->dialog = std::move(d);
        settle();
    }
    // Opens a MIDI file of one snare hit, stopped.
    void open_song() {
        using rhombel_core::midi::EventKind;
        const fs::path song = fs::temp_directory_path() / ("rhombel-boxes-" + std::to_string(::getpid()) + ".mid");
        const auto bytes = rhombel_core::midi::to_smf(std::vector<rhombel_core::midi::SmfEvent>{
            {0, 0, EventKind::NoteOn(38, 100)}, {19200, 0, EventKind::NoteOff(38)}});
        std::ofstream(song, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        app->load_file(song, false);
        fs::remove(song);
    }
    // Where a control was drawn in the last frame.
    std::optional<Rect> at(std::string_view name) const {
        for (const auto& [n, r] : state.placed)
            if (n == name) return r;
        return std::nullopt;
    }
    bool drawn_starting(std::string_view start, std::string* rest = nullptr) const {
        for (const auto& [n, r] : state.placed)
            if (n.starts_with(start)) {
                if (rest) *rest = n.substr(start.size());
                return true;
            }
        return false;
    }
    // A primary click at a point: moved there, pressed, released.
    void click(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        state.pointer_active = true;
        frame();
        io.MouseDown[0] = true;
        state.pointer_active = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        settle();
    }
    void click(std::string_view name) {
        const auto r = at(name);
        ASSERT_TRUE(r) << "no control " << name;
        click(r->cx(), r->cy());
    }
    void key(KeyPress::Key k, char32_t ch = 0, std::uint8_t mods = 0) {
        box_key(*app, KeyPress{k, ch, mods}, false);
        settle();
    }

    float w = 1600, h = 992;
    float scale = 1;  // pixels per point, which the fonts are baked for
    Clock::time_point clock = Clock::time_point{} + 1000s;
    std::unique_ptr<Fonts> fonts;
    std::unique_ptr<App> app;
    BoxState state;
};

template <class T>
bool holds(const std::unique_ptr<App>& app) {
    return app->dialog && std::holds_alternative<T>(app->dialog->kind);
}

// ---------------------------------------------------------------- frame and titles

TEST_F(Boxes, TitlesFollowTheDialog) {
    struct Case {
        Dialog dialog;
        std::string title;
    };
    const std::vector<Case> cases = {
        {Dialog{Dialog::List{0, "Help", {}, ListKind::Help}}, "Help"},
        {Dialog{Dialog::List{0, "Compare with\nChoose the preset.", {}, ListKind::CompareWith}}, "Compare with"},
        {Dialog{Dialog::List{0, "Preset", {}, ListKind::Presets}}, "Preset"},
        {Dialog{Dialog::Naming{0, std::nullopt, "Save preset", ""}}, "Save preset"},
        {Dialog{Dialog::Slots{2, 0, 0}}, "Slot C: Vororor Ida"},
        {Dialog{Dialog::Curve{0, "drum_hardness"}}, label("drum_hardness") + " along the keyboard"},
        {Dialog{Dialog::About{}}, ""},
        {Dialog{Dialog::Compare{}}, ""},  // no comparison under way
        {Dialog{Dialog::Question{"Discard and exit", Then{Then::Quit{}}, "x"}}, "Exit Rhombel"},
        {Dialog{Dialog::Question{"Open preset", Then{Then::Open{"default"}}, "Delete everything?"}}, "Open preset"},
        {Dialog{Dialog::Question{"Delete", Then{Then::Delete{"/x.json", "x"}}, "x"}}, "Delete preset"},
        {Dialog{Dialog::AudioSaved{{}, "/tmp/a.flac", ""}}, "Render to audio"},
    };
    for (const Case& c : cases) {
        app->dialog = c.dialog;
        EXPECT_EQ(box_title(*app), c.title);
    }
    EXPECT_EQ(split_title("Space"), (std::pair<std::string, std::optional<std::string>>{"Space", std::nullopt}));
    EXPECT_EQ(split_title("Space\nSets the panel.\nTwo lines."),
              (std::pair<std::string, std::optional<std::string>>{"Space", "Sets the panel.\nTwo lines."}));
}

TEST_F(Boxes, NothingIsDrawnWithNoDialogOrNoComparison) {
    settle();
    EXPECT_TRUE(state.placed.empty());
    open(Dialog{Dialog::Compare{}});
    EXPECT_TRUE(state.placed.empty());
    EXPECT_TRUE(holds<Dialog::Compare>(app));
}

THREADED_TEST_F(Boxes, AClickOutsideFollowsEachBoxsRule) {
    app->start_compare("builtin:default");
    ASSERT_TRUE(app->compare);
    const auto compared = *app->compare;
    struct Case {
        const char* name;
        Dialog dialog;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"list", Dialog{Dialog::List{0, "Preset", {{"a", "A"}}, ListKind::Presets}}, false},
        {"question", Dialog{Dialog::Question{"Open preset", Then{Then::Open{"default"}}, "Open?"}}, false},
        {"about", Dialog{Dialog::About{}}, false},
        {"slot settings", Dialog{Dialog::Slots{1, 0, 0}}, false},
        {"naming", Dialog{Dialog::Naming{0, std::nullopt, "Save preset", ""}}, true},
        {"help", Dialog{Dialog::List{0, "Help", {}, ListKind::Help}}, true},
        {"audio saved", Dialog{Dialog::AudioSaved{{}, "/tmp/a.flac", "Rendered."}}, true},
        {"curve", Dialog{Dialog::Curve{0, "drum_hardness"}}, true},
        {"compare", Dialog{Dialog::Compare{}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!app->compare) app->compare = compared;
        open(c.dialog);
        ASSERT_FALSE(state.placed.empty());
        click(4, h - 4);
        EXPECT_EQ(app->dialog.has_value(), c.stays);
    }
}

TEST_F(Boxes, AboutCreditsToggleAndKeepCopied) {
    open(Dialog{Dialog::About{true, false}});
    EXPECT_TRUE(at("Copied"));
    EXPECT_TRUE(at("Esc: close"));
    // The buttons stay on one line with "Copied" between them.
    for (const char* name : {"Credits", "Close"}) {
        ASSERT_TRUE(at(name) && at("Copy details")) << name;
        EXPECT_FLOAT_EQ(at(name)->top, at("Copy details")->top) << name;
    }
    click("Credits");
    ASSERT_TRUE(holds<Dialog::About>(app));
    EXPECT_TRUE(std::get<Dialog::About>(app->dialog->kind).credits);
    EXPECT_TRUE(std::get<Dialog::About>(app->dialog->kind).copied);
    std::string rows;
    EXPECT_TRUE(drawn_starting("credits:", &rows));
    EXPECT_EQ(rows, "6");
    EXPECT_FALSE(at("Esc: close"));
    click("Credits");
    ASSERT_TRUE(holds<Dialog::About>(app));
    EXPECT_FALSE(std::get<Dialog::About>(app->dialog->kind).credits);
    EXPECT_TRUE(std::get<Dialog::About>(app->dialog->kind).copied);
    // In a host the credits end with the trademark line.
    app->output_mode = player::HOST;
    open(Dialog{Dialog::About{false, true}});
    EXPECT_TRUE(drawn_starting("credits:", &rows));
    EXPECT_EQ(rows, "7");
    click("Close");
    EXPECT_FALSE(app->dialog);
}

// An About link whose opener fails is said on the status line whenever the failure comes:
// at once when there is no opener, or when an opener that runs on for seconds ends with an
// error. The frame never waits for it and the box stays open.
THREADED_TEST_F(Boxes, AnAboutLinksFailureIsSaidWhenItComes) {
    const std::string site(product::MAKER_SITE);
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "an opener that fails later" : "no opener");
        FakeTools tools(false);
        const fs::path go = tools.root() / "go";
        if (late) {
            std::ofstream(tools.root() / "bin" / "xdg-open")
                << "#!/bin/sh\nwhile [ ! -e '" << go.string() << "' ]; do /bin/sleep 0.02; done\nexit 1\n";
            fs::permissions(tools.root() / "bin" / "xdg-open", fs::perms::owner_all);
        }
        app->status.clear();
        open(Dialog{Dialog::About{}});
        click(site);
        EXPECT_TRUE(holds<Dialog::About>(app));
        if (late) {
            for (int i = 0; i < 30; ++i) {  // the opener runs on: nothing is said meanwhile
                app->tick();
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_EQ(app->status, "");
            std::ofstream(go).put('\n');
        }
        for (int i = 0; i < 500 && app->status.empty(); ++i) {
            app->tick();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(app->status, "Linux could not open " + site);
        EXPECT_TRUE(holds<Dialog::About>(app));
    }
}

// Wrapped text breaks only at spaces, so that no line ends inside a number ("4." then
// "0 International", as the toolkit's own wrapping breaks after a full stop), and a name
// joined by no-break spaces stays whole; its lines keep to the room and to the text.
TEST_F(Boxes, WrappedLinesBreakOnlyAtSpaces) {
    frame();
    const ImFont* font = fonts->get(Family::Proportional, 12.5f);
    const auto measure = [&](std::string_view t) {
        return font->CalcTextSizeA(font->FontSize * font->Scale, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
    };
    const std::string text =
        "CrocellKit, recorded by the DrumGizmo project. Creative Commons Attribution 4.0 "
        "International (CC BY 4.0): version 2.1 or later.";
    const float from = measure("Creative Commons Attribution 4.") - 30;
    for (float room = from; room < 600; room += 3) {
        SCOPED_TRACE(room);
        const std::vector<std::string> lines = broken_at_spaces(font, text, room);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(measure(line), room) << line;
            EXPECT_FALSE(line.ends_with("4.") || line.ends_with("2.")) << line;
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, text);
    }
    const std::string joined_name = "Creative\u00A0Commons\u00A0Attribution\u00A04.0\u00A0International";
    EXPECT_EQ(broken_at_spaces(font, "licence: " + joined_name, measure(joined_name) + 10),
              (std::vector<std::string>{"licence:", joined_name}));
    // A line break in a name breaks no line: it is shown escaped, inside its word.
    EXPECT_EQ(broken_at_spaces(font, "a b\n\nc d", 1000), std::vector<std::string>{"a b\n\nc d"});
}

TEST_F(Boxes, LayoutNumbersFollowTheWindowHeight) {
    EXPECT_FLOAT_EQ(room(992), 944);
    EXPECT_FLOAT_EQ(room(100), 60);
    struct Case {
        float height, help, credits, compare_most;
    };
    for (const Case& c : std::vector<Case>{{992, 790, 220, 480}, {400, 242, 132, 202}, {100, 80, 80, 72}}) {
        SCOPED_TRACE(c.height);
        EXPECT_FLOAT_EQ(help_area(c.height), c.help);
        EXPECT_FLOAT_EQ(credits_area(c.height), c.credits);
        EXPECT_FLOAT_EQ(compare_area(c.height, 2, 3).first, c.compare_most);
    }
    EXPECT_FLOAT_EQ(compare_area(992, 2, 3).second, 24 * 2 + 26 * 3);
    EXPECT_FLOAT_EQ(compare_area(100, 2, 3).second, 72);

    // The list: headings give an indent; the label column is the widest described label,
    // 80..320, plus 24; the room never below 72 or the list's own height.
    auto by_size = [](std::string_view s) { return static_cast<float>(s.size()) * 10; };
    const std::vector<Row> rows = {{"heading:Kits", "Kits"},
                                   {"a", "Short\tone"},
                                   {"b", "A longer name\ttwo"},
                                   {"c", "No description whatever its length"}};
    const ListLayout l = list_layout(rows, false, 992, 4, 0, by_size);
    EXPECT_FLOAT_EQ(l.width, 1180);
    EXPECT_FLOAT_EQ(l.indent, 16);
    EXPECT_FLOAT_EQ(l.column, 130 + 24);
    EXPECT_FLOAT_EQ(l.list_height, 38 + 3 * 28);
    EXPECT_FLOAT_EQ(l.area_max, 640);
    EXPECT_FLOAT_EQ(l.area_min, 38 + 3 * 28);
    const ListLayout presets = list_layout(rows, true, 300, 4, 42.5f, by_size);
    EXPECT_FLOAT_EQ(presets.width, 600);
    EXPECT_FLOAT_EQ(presets.area_max, std::max(252.0f - 132 - 42.5f, 72.0f));
    EXPECT_FLOAT_EQ(presets.area_min, 252.0f - 132 - 42.5f);
    const ListLayout narrow = list_layout({{"a", "x\ty"}}, false, 100, 4, 0, by_size);
    EXPECT_FLOAT_EQ(narrow.indent, 0);
    EXPECT_FLOAT_EQ(narrow.column, 80 + 24);
    EXPECT_FLOAT_EQ(narrow.area_min, 28);
    EXPECT_FLOAT_EQ(narrow.area_max, 72);
    std::vector<Row> many(40, Row{"r", "row"});
    EXPECT_FLOAT_EQ(list_layout(many, false, 992, 4, 0, by_size).list_height, 640);
}

TEST_F(Boxes, RowTextsSplitTickMarkersAndDescriptions) {
    struct Case {
        std::string text;
        std::optional<bool> tick;
        std::string label;
        std::optional<std::string> description;
    };
    const std::vector<Case> cases = {
        {"Plain", std::nullopt, "Plain", std::nullopt},
        {"Name\tWhat it is\twith a tab", std::nullopt, "Name", "What it is\twith a tab"},
        {"Name\t", std::nullopt, "Name", ""},
        {"(\u2022) Level: -14 LUFS\tloud", true, "Level: -14 LUFS", "loud"},
        {"( ) Ending: faded", false, "Ending: faded", std::nullopt},
        {"( ) ", false, "", std::nullopt},
        {"(\u2022) ", true, "", std::nullopt},
        {"(x) Other", std::nullopt, "(x) Other", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RowText t = row_text(c.text);
        EXPECT_EQ(t.tick, c.tick);
        EXPECT_EQ(t.label, c.label);
        EXPECT_EQ(t.description ? std::optional<std::string>(std::string(*t.description)) : std::nullopt,
                  c.description);
    }
}

TEST_F(Boxes, ListRowsAreChosenByClickAndKeysSkipHeadings) {
    app->open_dialog(ListAsk::Touch);
    settle();
    ASSERT_TRUE(at("entry:2"));
    EXPECT_FALSE(at("entry:99"));
    click("entry:2");
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(static_cast<std::size_t>(app->touch.shape), 2u);

    // Keys: headings are stepped over; a move that would end on a heading at either end
    // keeps the selection; Page moves ten within the list; Home and End.
    Dialog::List list{1, "Preset", {}, ListKind::Presets};
    list.rows = {{"heading:A", "A"}, {"a1", "a1"}, {"b1", "b1"}, {"heading:B", "B"}, {"c1", "c1"}};
    open(Dialog{list});
    auto selected = [&] { return std::get<Dialog::List>(app->dialog->kind).selected; };
    struct Move {
        KeyPress::Key key;
        std::size_t to;
    };
    for (const Move& m : std::vector<Move>{{KeyPress::Key::Up, 1},
                                           {KeyPress::Key::Down, 2},
                                           {KeyPress::Key::Down, 4},
                                           {KeyPress::Key::Down, 4},
                                           {KeyPress::Key::PageUp, 4},  // would end on the first heading
                                           {KeyPress::Key::Home, 1},
                                           {KeyPress::Key::PageDown, 4},
                                           {KeyPress::Key::End, 4}}) {
        key(m.key);
        EXPECT_EQ(selected(), m.to);
    }
    list.rows.push_back({"heading:C", "C"});
    open(Dialog{list});
    key(KeyPress::Key::End);
    key(KeyPress::Key::Down);  // only a heading below
    EXPECT_EQ(selected(), 4u);
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->dialog);

    // The selection scrolls into view once: the window remembers the row it showed.
    state.shown_row.reset();
    open(Dialog{list});
    EXPECT_EQ(state.shown_row, 1u);
    // An empty list draws no rows and still cancels.
    open(Dialog{Dialog::List{5, "MIDI input", {}, ListKind::MidiIn}});
    EXPECT_FALSE(drawn_starting("entry:"));
    click("Cancel");
    EXPECT_FALSE(app->dialog);
}

// ---------------------------------------------------------------- naming and questions

TEST_F(Boxes, TheCaretIsPlacedByCharacters) {
    auto bytes = [](std::string_view s) { return static_cast<float>(s.size()); };
    struct Case {
        std::string text;
        std::size_t caret;
        float area;
        float w, s;
    };
    const std::vector<Case> cases = {
        {"", 0, 100, 0, 0},
        {"Kit", 3, 100, 3, 0},
        {"\u017Dlu\u0165ou\u010Dk\u00FD", 3, 100, 4, 0},    // "Žlu": 4 bytes, 3 characters
        {"\u017Dlu\u0165ou\u010Dk\u00FD", 99, 100, 13, 0},  // past the end: after the last character
        {"\u6F22\u5B57\u30C9\u30E9\u30E0", 2, 100, 6, 0},   // two CJK characters, 6 bytes
        {std::string(150, 'x'), 150, 100, 150, 52},         // the caret kept 2 points inside
        {std::string(150, 'x'), 0, 100, 0, 0},              // back at the start: no shift
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Caret got = caret_place(c.text, c.caret, c.area, bytes);
        EXPECT_FLOAT_EQ(got.w, c.w);
        EXPECT_FLOAT_EQ(got.s, c.s);
    }

    // Drawn: an empty entry has its caret at the text area's left edge; a long name keeps
    // the caret inside the right end.
    open(Dialog{Dialog::Naming{0, std::nullopt, "Save preset", ""}});
    const auto entry = at("entry");
    ASSERT_TRUE(entry);
    EXPECT_FLOAT_EQ(entry->width(), 556);
    EXPECT_FLOAT_EQ(at("caret")->left, entry->left + 6.5f);
    const std::string long_name(200, 'W');
    open(Dialog{Dialog::Naming{200, std::nullopt, "Save preset", long_name}});
    EXPECT_NEAR(at("caret")->left, entry->right - 4 - 2 + 0.5f, 0.01);
}

TEST_F(Boxes, NamingKeysEditByCharacters) {
    open(Dialog{Dialog::Naming{0, std::nullopt, "Save preset", "\u017Dlu\u0165"}});
    auto naming = [&] { return std::get<Dialog::Naming>(app->dialog->kind); };
    key(KeyPress::Key::End);
    EXPECT_EQ(naming().cursor, 4u);
    key(KeyPress::Key::Backspace);
    EXPECT_EQ(naming().text, "\u017Dlu");
    key(KeyPress::Key::Home);
    key(KeyPress::Key::Delete);
    EXPECT_EQ(naming().text, "lu");
    key(KeyPress::Key::Right);
    key(KeyPress::Key::Char, U'\u00E9');
    EXPECT_EQ(naming().text, "l\u00E9u");
    EXPECT_EQ(naming().cursor, 2u);
    key(KeyPress::Key::Char, U'\n');  // control characters are not typed
    EXPECT_EQ(naming().text, "l\u00E9u");
    box_paste(*app, "  \u30C9\u30E9 \n");
    EXPECT_EQ(naming().text, "l\u00E9\u30C9\u30E9u");
    EXPECT_EQ(naming().cursor, 4u);
    // A caret beyond the text is first brought back within it.
    app->dialog = Dialog{Dialog::Naming{99, std::nullopt, "Save preset", "ab"}};
    key(KeyPress::Key::Left);
    EXPECT_EQ(naming().cursor, 1u);
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->dialog);
}

// The save box (S, or Save preset…) opens on the current name with the caret after its
// last character and nothing selected: the first key edits the name at its end.
TEST_F(Boxes, TheSaveBoxOpensWithTheCaretAfterTheName) {
    auto naming = [&] { return std::get<Dialog::Naming>(app->dialog->kind); };
    struct First {
        KeyPress press;
        std::string text;
        std::size_t cursor;
    };
    const First firsts[] = {
        {{KeyPress::Key::Char, U'X', 0}, "Vororor IdaX", 12},
        {{KeyPress::Key::Backspace, 0, 0}, "Vororor Id", 10},
        {{KeyPress::Key::Delete, 0, 0}, "Vororor Ida", 11},  // nothing after the caret
        {{KeyPress::Key::Left, 0, 0}, "Vororor Ida", 10},
    };
    for (const First& f : firsts) {
        SCOPED_TRACE(f.text);
        app->dialog.reset();
        app->run_action(Action{1});
        settle();
        ASSERT_TRUE(holds<Dialog::Naming>(app));
        EXPECT_EQ(naming().text, "Vororor Ida");
        EXPECT_EQ(naming().cursor, 11u);
        EXPECT_FALSE(naming().all);
        EXPECT_FALSE(at("selection"));
        const auto entry = at("entry"), caret = at("caret");
        ASSERT_TRUE(entry && caret);
        EXPECT_GT(caret->left, entry->left + 40) << "after the name";
        key(f.press.key, f.press.ch, f.press.mods);
        EXPECT_EQ(naming().text, f.text);
        EXPECT_EQ(naming().cursor, f.cursor);
    }
}

// Ctrl+A selects the whole name: a typed name, Backspace, Delete or a paste replace it,
// a move ends the selection.
TEST_F(Boxes, CtrlASelectsTheNameToTypeOver) {
    auto naming = [&] { return std::get<Dialog::Naming>(app->dialog->kind); };
    app->dialog = Dialog{Dialog::Naming{9, std::nullopt, "Save preset", "Breakneck"}};
    key(KeyPress::Key::Char, U'a', CTRL);
    EXPECT_TRUE(naming().all);
    const auto sel = at("selection"), entry = at("entry");
    ASSERT_TRUE(sel && entry);
    EXPECT_GT(sel->width(), 40.0f);
    EXPECT_LT(sel->right, entry->right);
    for (char32_t c : std::u32string(U"My Kit")) key(KeyPress::Key::Char, c);
    EXPECT_EQ(naming().text, "My Kit");
    EXPECT_EQ(naming().cursor, 6u);
    EXPECT_FALSE(at("selection"));

    struct Case {
        KeyPress press;
        std::string text;
        std::size_t cursor;
    };
    const Case cases[] = {
        {{KeyPress::Key::Char, U'x', 0}, "x", 1},         {{KeyPress::Key::Backspace, 0, 0}, "", 0},
        {{KeyPress::Key::Delete, 0, 0}, "", 0},           {{KeyPress::Key::Left, 0, 0}, "My Kit", 0},
        {{KeyPress::Key::Home, 0, 0}, "My Kit", 0},       {{KeyPress::Key::End, 0, 0}, "My Kit", 6},
        {{KeyPress::Key::Char, U'c', CTRL}, "My Kit", 6},  // other Ctrl letters type nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        app->dialog = Dialog{Dialog::Naming{2, std::nullopt, "Save preset", "My Kit"}};
        key(KeyPress::Key::Char, U'a', CTRL);
        EXPECT_TRUE(naming().all);
        EXPECT_TRUE(at("selection"));
        key(c.press.key, c.press.ch, c.press.mods);
        EXPECT_EQ(naming().text, c.text);
        EXPECT_EQ(naming().cursor, c.cursor);
        EXPECT_EQ(naming().all, c.press.mods == CTRL);
    }
    // Pasted over the selection: replaced too.
    app->dialog = Dialog{Dialog::Naming{0, std::nullopt, "Save preset", "Old", true}};
    box_paste(*app, "New Kit");
    EXPECT_EQ(naming().text, "New Kit");
    // An empty name has nothing to select.
    app->dialog = Dialog{Dialog::Naming{0, std::nullopt, "Save preset", ""}};
    key(KeyPress::Key::Char, U'a', CTRL);
    EXPECT_FALSE(naming().all);
}

TEST_F(Boxes, QuestionsAnswerAndHintInLowerCase) {
    EXPECT_EQ(question_hint("Discard and exit"), "Enter: discard and exit \u00B7 Esc: cancel");
    EXPECT_EQ(question_hint("\u00C9TAPE"), "Enter: \u00E9tape \u00B7 Esc: cancel");
    (void)app->params.set("drum_hardness", app->loaded.get("drum_hardness") + 0.01);
    app->ask_quit();
    settle();
    click("Cancel");
    EXPECT_FALSE(app->dialog);
    EXPECT_FALSE(app->quit);
    app->ask_quit();
    settle();
    click("Discard and exit");
    EXPECT_TRUE(app->quit);
}

// Cancel or Escape on the overwrite question drops the question and keeps the box open on
// its name entry with the name as typed, for another name; Escape there then closes it.
TEST_F(Boxes, TheOverwriteQuestionStepsBackToTheName) {
    struct Way {
        const char* what;
        std::function<void()> go;
    };
    const Way ways[] = {{"Cancel", [&] { click("Cancel"); }}, {"Escape", [&] { key(KeyPress::Key::Escape); }}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        open(Dialog{Dialog::Naming{3, std::string("Mine"), "Save preset", "mine"}});
        EXPECT_TRUE(at("Overwrite"));
        EXPECT_FALSE(at("entry"));
        way.go();
        ASSERT_TRUE(holds<Dialog::Naming>(app));
        const auto& naming = std::get<Dialog::Naming>(app->dialog->kind);
        EXPECT_FALSE(naming.overwrite);
        EXPECT_EQ(naming.text, "mine");
        EXPECT_EQ(naming.cursor, 3u);
        EXPECT_EQ(naming.title, "Save preset");
        EXPECT_TRUE(at("entry"));
        EXPECT_FALSE(at("Overwrite"));
        key(KeyPress::Key::Char, U'2');
        EXPECT_EQ(std::get<Dialog::Naming>(app->dialog->kind).text, "min2e");
        key(KeyPress::Key::Escape);
        EXPECT_FALSE(app->dialog);
    }
}

// ---------------------------------------------------------------- saved-file boxes

TEST_F(Boxes, TheCopyLineTurnsBackAfterTwoSeconds) {
    FakeTools tools;
    tools.tool("xclip");
    open(Dialog{Dialog::AudioSaved{{}, "/music/take 1.flac", "Rendered."}});
    auto copy = [&] { return std::get<Dialog::AudioSaved>(app->dialog->kind).copy; };
    const std::string how = "A click on the path, or Ctrl+C, copies it.";
    EXPECT_EQ(video::hand::copy_line(copy(), clock), how);
    EXPECT_EQ(state.repaint_ms, 0);
    click("path");
    EXPECT_EQ(tools.args("xclip"), (std::vector<std::string>{"-selection", "clipboard", "-in"}));
    EXPECT_EQ(video::hand::copy_line(copy(), clock), "Copied.");
    EXPECT_EQ(state.repaint_ms, 200);
    clock += 1999ms;
    settle();
    EXPECT_EQ(video::hand::copy_line(copy(), clock), "Copied.");
    clock += 1ms;
    settle();
    EXPECT_EQ(video::hand::copy_line(copy(), clock), how);
    EXPECT_EQ(state.repaint_ms, 0);
    // Ctrl+C copies wherever the pointer is; a failure is said in the line.
    tools.tool("xclip", 3);
    key(KeyPress::Key::Char, U'c', CTRL);
    EXPECT_EQ(video::hand::copy_line(copy(), clock),
              "The path couldn't be copied: the clipboard: xclip failed (exit 3).");
    video::hand::CopyState stops{video::hand::CopyState::Result::Failed, clock, "no clipboard..."};
    EXPECT_EQ(video::hand::copy_line(stops, clock), "The path couldn't be copied: no clipboard.");
    key(KeyPress::Key::Enter);
    EXPECT_TRUE(app->dialog);
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->dialog);
}

// A render's whole message stands above the path: wrapped within the path field's width.
TEST_F(Boxes, TheAudioSavedNoteWrapsWithinTheBox) {
    open(Dialog{Dialog::AudioSaved{{}, "/music/Late_Set_Breakneck_004.flac", "Rendered."}});
    ASSERT_TRUE(at("note") && at("path"));
    const float line = at("note")->height();
    open(Dialog{Dialog::AudioSaved{
        {},
        "/music/Late_Set_Breakneck_004.flac",
        "Rendered Late_Set_Breakneck_004.flac in the recordings folder (3:12.4, 2 layers, without C (muted or not "
        "soloed), faded out). Levelled to -14.0 LUFS from -16.1 LUFS, true peak -1.0 dBTP. It took 41 s."}});
    const auto note = at("note"), path = at("path");
    ASSERT_TRUE(note && path);
    EXPECT_GT(note->height(), 1.5f * line);
    EXPECT_LE(note->right, path->right + 0.5f);
    EXPECT_GT(path->top, note->bottom);
}

THREADED_TEST_F(Boxes, PlayAndShowGoThroughTheDesktopAndSayFailures) {
    FakeTools tools;
    tools.tool("xdg-open");
    tools.tool("gdbus", 1);  // no file manager on the bus: the folder is opened
    const fs::path file = tools.root() / "take 1.flac";
    std::ofstream(file) << "fLaC";
    open(Dialog{Dialog::AudioSaved{{}, file, ""}});
    EXPECT_TRUE(at("path"));
    click("Play");
    EXPECT_EQ(tools.args("xdg-open"), std::vector<std::string>{file.string()});
    EXPECT_TRUE(holds<Dialog::AudioSaved>(app));
    tools.forget("xdg-open");
    click("Show in folder");
    EXPECT_EQ(tools.args("xdg-open"), std::vector<std::string>{tools.root().string()});
    EXPECT_TRUE(holds<Dialog::AudioSaved>(app));
    // A file that is gone: the reason loses its full stop before the file is named.
    const fs::path gone = tools.root() / "gone.flac";
    app->status.clear();
    open(Dialog{Dialog::AudioSaved{{}, gone, ""}});
    click("Show in folder");
    EXPECT_EQ(app->status, gone.string() + " isn't there any more. The file is " + gone.string() + ".");
    EXPECT_TRUE(holds<Dialog::AudioSaved>(app));
    click("Close");
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(video::hand::Saved::shown(std::nullopt, "x"), std::nullopt);
    const video::hand::Saved saved{"/v.mp4", "Video saved."};
    EXPECT_EQ(video::hand::Saved::shown(saved, "Video saved."), "/v.mp4");
    EXPECT_EQ(video::hand::Saved::shown(saved, "Video saved. "), std::nullopt);
}

// However opening fails (nothing to open with, an opener that fails, one that fails only
// after seconds), the status line says why and names the file, and the box stays open.
THREADED_TEST_F(Boxes, EveryWayOpeningASavedFileFailsIsSaid) {
    const struct {
        const char* what;
        bool tools;
        const char* delay;
        std::string show;  // why the folder was not shown
    } cases[] = {
        {"nothing to open with", false, nullptr,
         "No file manager answered, and xdg-open is missing (sudo apt install xdg-utils)"},
        {"an opener that fails", true, nullptr,
         "No file manager answered, and xdg-open could not open the folder (exit 4)"},
        {"an opener that fails later", true, "2.5",
         "No file manager answered, and xdg-open could not open the folder (exit 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTools tools(false);
        if (c.tools) {
            tools.tool("xdg-open", 4, c.delay);
            tools.tool("gdbus", 1, c.delay);
        }
        const fs::path file = tools.root() / "take 1.flac";
        std::ofstream(file) << "fLaC";
        open(Dialog{Dialog::AudioSaved{{}, file, "Rendered."}});
        for (const char* button : {"Play", "Show in folder"}) {
            app->status.clear();
            click(button);
            for (int i = 0; i < 800 && app->status.empty(); ++i) {
                std::this_thread::sleep_for(10ms);
                app->tick();
            }
            const std::string why =
                button == std::string_view("Play") ? "Linux could not open " + file.string() : c.show;
            EXPECT_EQ(app->status, why + ". The file is " + file.string() + ".") << button;
            ASSERT_TRUE(holds<Dialog::AudioSaved>(app)) << button;
        }
        settle();
        EXPECT_TRUE(at("Play"));
    }
}

// ---------------------------------------------------------------- help and the guide

THREADED_TEST_F(Boxes, HelpShowsItsRowsAndOpensTheGuide) {
    app->open_dialog(ListAsk::Help);
    settle();
    std::string rows;
    EXPECT_TRUE(drawn_starting("help rows:", &rows));
    EXPECT_EQ(rows, "37");
    click(4, h - 4);  // outside: nothing
    EXPECT_TRUE(app->dialog);
    key(KeyPress::Key::Char, U'x');  // a letter does nothing here but "a"
    ASSERT_TRUE(app->dialog);
    EXPECT_EQ(std::get<Dialog::List>(app->dialog->kind).kind, ListKind::Help);
    key(KeyPress::Key::Char, U'a');
    EXPECT_TRUE(holds<Dialog::About>(app));
    app->output_mode = player::HOST;
    app->open_dialog(ListAsk::Help);
    settle();
    EXPECT_TRUE(drawn_starting("help rows:", &rows));
    EXPECT_EQ(rows, "24");

    // The test program has no guide beside it and, in a host, no "rhombel" on PATH: the
    // online guide opens and the status line says why.
    FakeTools tools;
    tools.tool("xdg-open");
    ::setenv("PATH", (tools.root() / "bin").c_str(), 1);
    click("User guide");
    EXPECT_FALSE(app->dialog);
    const std::string url(product::DRUMS.help_url);
    EXPECT_EQ(tools.args("xdg-open"), std::vector<std::string>{url});
    for (int i = 0; i < 500 && app->guide_opening; ++i) {
        app->tick();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(app->status,
              "The user guide isn't installed beside Rhombel (no installed Rhombel was found), so the "
              "online guide is opening: " +
                  url);
}

// The help box fits its window: the key table gives up height so that Close stays in the
// box (the plug-in's editor at 1200 x 704 is 938 points high; a laptop's 720 pixels 992).
TEST_F(Boxes, TheHelpBoxKeepsItsCloseRowInTheWindow) {
    for (const bool host : {true, false})
        for (const float height : {938.0f, 992.0f, 700.0f, 520.0f}) {
            SCOPED_TRACE(testing::Message() << (host ? "plug-in " : "desktop ") << height);
            app->output_mode = host ? player::HOST : player::SILENT;
            h = height;
            app->open_dialog(ListAsk::Help);
            settle();
            const auto close = at("Close");
            ASSERT_TRUE(close);
            EXPECT_LE(close->bottom, h - 25);
            std::string rows;
            EXPECT_TRUE(drawn_starting("help rows:", &rows));
            app->dialog.reset();
            settle();
        }
}

// "User guide" says that the guide is being opened, and what happened only once the
// desktop's opener has ended, however long it takes: a browser that is missing or slow to
// fail was told as opening when the opener had not failed within two seconds.
THREADED_TEST_F(Boxes, TheUserGuideSaysWhatHappenedOnceTheOpenerHasEnded) {
    FakeTools tools;
    const guide::Opening expected = guide::opening(false);
    struct Case {
        int code;
        std::string said;
    };
    for (const Case& c : {Case{0, expected.opened},
                          Case{3, expected.answered(rhombel_core::fail("Linux could not open {}", expected.target))}}) {
        SCOPED_TRACE(c.code);
        const fs::path go = tools.root() / "go";
        fs::remove(go);
        const fs::path opener = tools.root() / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nwhile [ ! -e '" << go.string() << "' ]; do sleep 0.02; done\nexit "
                              << c.code << "\n";
        fs::permissions(opener, fs::perms::owner_all);
        app->status.clear();
        app->open_dialog(ListAsk::Help);
        settle();
        click("User guide");
        EXPECT_FALSE(app->dialog) << "the help box closes";
        EXPECT_EQ(app->status, "Opening the user guide: " + expected.target);
        for (int i = 0; i < 30; ++i) {  // the opener runs on: nothing is guessed meanwhile
            app->tick();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(app->status, "Opening the user guide: " + expected.target);
        std::ofstream(go).put('\n');
        for (int i = 0; i < 500 && app->guide_opening; ++i) {
            app->tick();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(app->status, c.said);
    }
}

TEST_F(Boxes, TheGuideIsFoundBesideTheProgramOrInItsShareFolder) {
    FakeTools tools;
    const fs::path prefix = tools.root() / "usr";
    fs::create_directories(prefix / "bin");
    const std::optional<fs::path> program = prefix / "bin" / "rhombel";
    const auto& drums = product::DRUMS;
    EXPECT_EQ(guide::find(std::nullopt, drums).error(), "no installed Rhombel was found");
    EXPECT_EQ(guide::find(fs::path("rhombel"), drums).error(), "no installed Rhombel was found");
    EXPECT_EQ(guide::find(program, drums).error(), "no help/index.html in " + (prefix / "bin").string());
    fs::create_directories(prefix / "bin" / "help" / "index.html");  // a folder is no guide
    EXPECT_FALSE(guide::find(program, drums));
    fs::create_directories(prefix / "share" / "rhombel" / "help");
    std::ofstream(prefix / "share" / "rhombel" / "help" / "index.html") << "<html></html>";
    EXPECT_EQ(*guide::find(program, drums), prefix / "share" / "rhombel" / "help" / "index.html");
    fs::remove_all(prefix / "bin" / "help");
    fs::create_directories(prefix / "bin" / "help");
    std::ofstream(prefix / "bin" / "help" / "index.html") << "<html></html>";
    EXPECT_EQ(*guide::find(program, drums), prefix / "bin" / "help" / "index.html");

    // Opening: the status line says which guide opens in the browser; a failure names the
    // online guide, with one full stop.
    const std::string url(drums.help_url);
    const std::string beside = (prefix / "bin" / "help" / "index.html").string();
    const guide::Opening local = guide::opening(program, drums);
    EXPECT_EQ(local.target, beside);
    EXPECT_EQ(local.started, "Opening the user guide: " + beside);
    EXPECT_EQ(local.answered({}), "The user guide is opening in your browser: " + beside);
    EXPECT_EQ(local.answered(rhombel_core::fail("no handler...")),
              "Can't open the user guide: no handler. It's at " + url);
    const guide::Opening none = guide::opening(std::nullopt, drums);
    EXPECT_EQ(none.target, url);
    EXPECT_EQ(none.answered(rhombel_core::fail("no handler")), "Can't open the user guide: no handler. It's at " + url);
    const guide::Opening online = guide::opening(tools.root() / "elsewhere" / "rhombel", drums);
    EXPECT_EQ(online.target, url);
    EXPECT_EQ(online.answered({}), "The user guide isn't installed beside Rhombel (no help/index.html in " +
                                       (tools.root() / "elsewhere").string() +
                                       "), so the online guide is opening: " + url);

    // In a host the desktop program is looked for on PATH.
    std::ofstream(prefix / "bin" / "rhombel") << "#!/bin/sh\n";
    fs::permissions(prefix / "bin" / "rhombel", fs::perms::owner_all);
    ::setenv("PATH", ("/nowhere:" + (prefix / "bin").string()).c_str(), 1);
    EXPECT_EQ(guide::starting_path(true), prefix / "bin" / "rhombel");
    ::setenv("PATH", "/nowhere", 1);
    EXPECT_EQ(guide::starting_path(true), std::nullopt);
    EXPECT_TRUE(guide::starting_path(false));
}

// ---------------------------------------------------------------- slot settings

TEST_F(Boxes, SlotSettingsClampAndSayWhatChanged) {
    open(Dialog{Dialog::Slots{0, 0, 0}});
    EXPECT_TRUE(at("tick:On"));
    EXPECT_TRUE(at("tick:All:on"));
    EXPECT_TRUE(at("channel:10:off"));
    EXPECT_TRUE(at("level value:+0 dB"));
    EXPECT_TRUE(at("octave value:+0"));
    EXPECT_TRUE(at("delay value:0 ms"));
    click("channel:10:off");
    EXPECT_EQ(app->mix[0].channels, 1u << 9);
    EXPECT_EQ(app->status, "Slot A listens to channel 10.");
    EXPECT_TRUE(at("channel:10:on"));
    EXPECT_TRUE(at("tick:All:off"));
    click("channel:10:on");
    EXPECT_EQ(app->mix[0].channels, 0xFFFF);
    EXPECT_EQ(app->status, "Slot A listens to all channels.");

    struct Case {
        const char* control;
        int presses;
        const char* value;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"level +", 13, "level value:+12 dB", "Slot A is at +12 dB in the mix."},
        {"octave -", 4, "octave value:-3", "Slot A plays 3 octaves down."},
        {"octave +", 2, "octave value:-1", "Slot A plays 1 octave down."},
        {"delay +", 51, "delay value:250 ms", "Slot A plays everything 250 ms later."},
        {"delay -", 50, "delay value:0 ms", "Slot A plays without delay."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        for (int i = 0; i < c.presses; ++i) click(c.control);
        EXPECT_TRUE(at(c.value));
        EXPECT_EQ(app->status, c.status);
    }
    // The only slot sounding stays on.
    click("tick:On");
    EXPECT_TRUE(app->slot_on[0]);
    EXPECT_EQ(app->status, "Slot A is the only one sounding, so it stays on. Turn another on first.");
}

TEST_F(Boxes, SlotSettingsKeys) {
    open(Dialog{Dialog::Slots{0, 0, 0}});
    auto box = [&] { return std::get<Dialog::Slots>(app->dialog->kind); };
    for (int i = 0; i < 7; ++i) key(KeyPress::Key::Down);
    EXPECT_EQ(box().row, 6u);
    for (int i = 0; i < 9; ++i) key(KeyPress::Key::Right);
    EXPECT_EQ(box().column, 7u);
    key(KeyPress::Key::Enter);
    EXPECT_EQ(app->mix[0].channels, 1u << 15);
    key(KeyPress::Key::Char, U'3');
    EXPECT_EQ(box().slot, 2u);
    EXPECT_EQ(box_title(*app), "Slot C: Vororor Ida");
    EXPECT_EQ(box().row, 6u);
    for (int i = 0; i < 5; ++i) key(KeyPress::Key::Up);
    EXPECT_EQ(box().row, 1u);
    key(KeyPress::Key::Right);
    EXPECT_EQ(app->mix[2].level, 1.0f);
    key(KeyPress::Key::Char, U' ');  // Space on the level row: nothing
    EXPECT_TRUE(holds<Dialog::Slots>(app));
    key(KeyPress::Key::Enter);  // Enter there closes
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->slot, 0u);  // the edited slot stays
}

// ---------------------------------------------------------------- compare

TEST_F(Boxes, CompareTextsPositionsAndLocks) {
    EXPECT_EQ(compare_count_text(0, "Big"), "No slider differs: the two are the same sound.");
    EXPECT_EQ(compare_count_text(1, "Big"),
              "1 slider differs. Each row goes from yours on the left to Big's on the right: drag it, or turn the "
              "wheel over it.");
    EXPECT_TRUE(compare_count_text(3, "Big").starts_with("3 sliders differ. "));
    struct Case {
        double yours, theirs, now, position;
    };
    for (const Case& c :
         std::vector<Case>{{0, 10, 5, 0.5}, {0, 10, -3, 0}, {0, 10, 12, 1}, {10, 0, 2.5, 0.75}, {1, 1 + 5e-13, 1, 0}}) {
        EXPECT_DOUBLE_EQ(compare_position(c.yours, c.theirs, c.now), c.position);
    }

    // Three sliders of one panel differ: one heading, three rows.
    Params own = app->params;
    for (const char* name : {"drum_hardness", "kick_size", "dynamic_range"}) {
        const auto& row = rhombel_core::params::TABLE[*Params::index(name)];
        (void)own.set(name, row.min + (row.max - row.min) * 0.25);
    }
    app->compare = Compare{"Theirs", app->params, own, "Vororor Ida"};
    for (const Panel& panel : PANELS)
        for (std::string_view key : panel.knobs)
            if (std::abs(own.get(key) - app->params.get(key)) > 1e-9)
                app->compare->rows.emplace_back(std::string(panel.name), std::string(key));
    app->params = own;
    ASSERT_GE(app->compare->rows.size(), 2u);
    open(Dialog{Dialog::Compare{}});
    EXPECT_TRUE(at("all at once"));
    EXPECT_TRUE(at("Hear yours: Vororor Ida"));
    const std::string first = app->compare->rows[0].second, second = app->compare->rows[1].second;
    click("lock:" + first);
    EXPECT_EQ(app->compare->marked, std::vector<std::string>{first});
    compare_all(*app, 1.0);
    EXPECT_EQ(app->params.get(first), own.get(first));  // locked: left where it was
    EXPECT_EQ(app->params.get(second), app->compare->other.get(second));
    EXPECT_TRUE(app->compare->taken);
    EXPECT_EQ(app->undo.size(), 1u);
    compare_all(*app, 0.0);
    EXPECT_EQ(app->undo.size(), 1u);  // one undo step for the whole comparison

    // Locking every row removes All at once.
    for (const auto& r : app->compare->rows)
        if (r.second != first) click("lock:" + r.second);
    EXPECT_FALSE(at("all at once"));
    click("lock:" + first);
    EXPECT_TRUE(at("all at once"));

    // Put all back: yours exactly; the box stays.
    (void)app->params.set(second, app->compare->other.get(second));
    click("Put all back");
    EXPECT_EQ(app->params, app->compare->own);
    EXPECT_TRUE(holds<Dialog::Compare>(app));
    key(KeyPress::Key::Tab);
    EXPECT_TRUE(app->compare->hearing);
    key(KeyPress::Key::Escape);
    EXPECT_FALSE(app->compare);
    EXPECT_FALSE(app->dialog);
    EXPECT_EQ(app->status, "The sliders taken from Theirs are kept. Undo takes them back.");
}

// The hint beside the Hear buttons stays inside the box: on their line when it fits, under
// them when the sounds' names make the buttons wide.
TEST_F(Boxes, CompareHintStaysInTheBox) {
    const std::string hint = "Tab: switch \u00B7 Play the keys below or your keyboard";
    struct Case {
        std::string own, theirs;
        bool beside;
    };
    const Case cases[] = {
        {"Ida", "Big", true},
        {"Vororor Ida in the Long Hall with Brushes", "Breakneck Brushes on the Back Porch at Night, Felt Beaters",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        app->compare = Compare{c.theirs, app->params, app->params, c.own};
        open(Dialog{Dialog::Compare{}});
        const auto yours = at("Hear yours: " + c.own), theirs = at("Hear " + c.theirs), hinted = at(hint);
        ASSERT_TRUE(yours && theirs && hinted);
        EXPECT_LE(hinted->right, yours->left + 1060);
        if (c.beside) {
            EXPECT_GT(hinted->left, theirs->right);
            EXPECT_TRUE(hinted->top > yours->top && hinted->bottom < yours->bottom);
        } else {
            EXPECT_GE(hinted->top, yours->bottom);
        }
        app->dialog.reset();
        app->compare.reset();
    }
}

// With a MIDI file open the top row offers it: Play while it is stopped, Stop while it
// plays; without one, only the hint to play the keys.
THREADED_TEST_F(Boxes, CompareOffersTheOpenFile) {
    app->start_compare("builtin:default");
    ASSERT_TRUE(app->compare);
    settle();
    const std::string play = "\u25B6 Play file", stop = "\u25A0 Stop file";
    EXPECT_FALSE(at(play));
    EXPECT_FALSE(at(stop));

    open_song();
    ASSERT_TRUE(app->file);
    settle();
    EXPECT_TRUE(at(play));
    EXPECT_FALSE(at(stop));
    EXPECT_TRUE(at("Tab: switch \u00B7 Space: play the file \u00B7 or play the keys below"));

    // Running (a detached App has no player to start it): Stop, and a click stops it.
    auto& cells = *app->file->transport.cells;
    cells.done.store(false);
    cells.stopped_at.store(player::Transport::Cells::PLAYING);
    settle();
    EXPECT_TRUE(at(stop));
    EXPECT_FALSE(at(play));
    click(stop);
    EXPECT_EQ(app->status, "Stopped. Play starts again from the start point, or from the beginning.");
    EXPECT_TRUE(at(play));
    EXPECT_TRUE(holds<Dialog::Compare>(app));
}

// The hint after the compare box's buttons stays inside the box at the zooms of a laptop
// and of a large screen: text laid out at a size its font was not baked for ran past the
// width it was measured at and was cut ("... or play the keys belo").
THREADED_TEST_F(Boxes, TheCompareHintFitsItsBoxAtEachZoom) {
    open_song();
    ASSERT_TRUE(app->file);
    app->start_compare("set:3");
    ASSERT_TRUE(app->compare);
    const std::string hint = "Tab: switch \u00B7 Space: play the file \u00B7 or play the keys below";
    for (const auto& [pw, ph] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}, std::pair{1366.0f, 768.0f}}) {
        SCOPED_TRACE(pw);
        scale = target_scale(pw, ph, false);
        w = pw / scale;
        h = ph / scale;
        settle();
        const auto yours = at("Hear yours: " + app->compare->own_name);
        const auto shown = at(hint);
        ASSERT_TRUE(yours && shown);
        EXPECT_LE(shown->right, yours->left + 1060 + 0.5f) << "past the box's body";
    }
}

// A preset's long name at the smallest window (1120 x 680 pixels) and at a laptop's: the
// titles end in "…" with the whole title as their tip, and every button of the compare
// box and the slot settings box stays inside the box, the file's Play button too.
THREADED_TEST_F(Boxes, ALongNameIsShortenedAndEveryButtonStaysInItsBox) {
    const std::string name =
        "A very long preset name for the Saturday rehearsal in the old church hall with brushes and rods";
    open_song();
    ASSERT_TRUE(app->file);
    app->preset_name = name;
    const auto tip_shown = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).starts_with("##Tooltip")) return true;
        return false;
    };
    struct Case {
        const char* box;
        float body;  // the body's width
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"compare",
         1060,
         {"Hear yours: " + name, "Hear " + name, "\u25B6 Play file", "Keep and close", "Put all back",
          "Save as new preset\u2026", "Compare with another\u2026"}},
        {"slot settings", 600, {"Close"}},
    };
    for (const auto& [pw, ph] : {std::pair{1120.0f, 680.0f}, std::pair{1280.0f, 720.0f}})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.box << " at " << pw << " x " << ph);
            scale = target_scale(pw, ph, false);
            w = pw / scale;
            h = ph / scale;
            if (c.body == 1060) {
                app->compare = Compare{name, app->params, app->params, name};
                open(Dialog{Dialog::Compare{}});
            } else {
                open(Dialog{Dialog::Slots{0, 0, 0}});
            }
            std::string title;
            ASSERT_TRUE(drawn_starting("title:", &title));
            EXPECT_TRUE(title.ends_with("\u2026")) << title;
            const Rect shown = *at("title:" + title);
            const float left = shown.left, right = left + c.body + 0.5f;
            EXPECT_LE(shown.right, right);
            for (const std::string& b : c.buttons) {
                const auto r = at(b);
                ASSERT_TRUE(r) << b;
                EXPECT_GE(r->left, left) << b;
                EXPECT_LE(r->right, right) << b;
            }
            // The whole title is the tip while the pointer is over the shortened one.
            ImGui::GetIO().MousePos = ImVec2(shown.cx(), shown.cy());
            settle();
            EXPECT_TRUE(tip_shown());
            ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            settle();
            EXPECT_FALSE(tip_shown());
            app->dialog.reset();
            app->compare.reset();
        }
    // A title that fits is whole, with no tip.
    app->preset_name = "Ida";
    open(Dialog{Dialog::Slots{0, 0, 0}});
    const auto whole = at("title:Slot A: Ida");
    ASSERT_TRUE(whole);
    ImGui::GetIO().MousePos = ImVec2(whole->cx(), whole->cy());
    settle();
    EXPECT_FALSE(tip_shown());
}

// Two identical sounds at the smallest window and at a laptop's: the count says so, there
// is no All at once row, no tip and no rows, and the buttons and the hint sit inside the
// box and the window, and work.
TEST_F(Boxes, TheCompareBoxOfTwoIdenticalSoundsKeepsItsButtonsInView) {
    const std::vector<std::string> buttons = {"Keep and close", "Put all back", "Save as new preset\u2026",
                                              "Compare with another\u2026", "Esc: keep and close"};
    const auto box_window = []() -> const ImGuiWindow* {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).starts_with("over the sheet##")) return w;
        return nullptr;
    };
    for (const auto& [pw, ph] : {std::pair{1120.0f, 680.0f}, std::pair{1280.0f, 720.0f}}) {
        SCOPED_TRACE(pw);
        scale = target_scale(pw, ph, false);
        w = pw / scale;
        h = ph / scale;
        app->compare = Compare{"Ida", app->params, app->params, "Vororor Ida"};
        open(Dialog{Dialog::Compare{}});
        EXPECT_TRUE(at("count"));
        EXPECT_FALSE(at("all at once"));
        EXPECT_FALSE(drawn_starting("row:"));
        const ImGuiWindow* box = box_window();
        ASSERT_TRUE(box);
        const Rect inside{box->Pos.x, box->Pos.y, box->Pos.x + box->Size.x, std::min(box->Pos.y + box->Size.y, h)};
        EXPECT_LE(box->Pos.y + box->Size.y, h) << "the box ends inside the window";
        const Rect count = *at("count");
        for (const std::string& b : buttons) {
            const auto r = at(b);
            ASSERT_TRUE(r) << b;
            EXPECT_GE(r->top, count.bottom) << b;
            EXPECT_GE(r->left, inside.left) << b;
            EXPECT_LE(r->right, inside.right) << b;
            EXPECT_LE(r->bottom, inside.bottom) << b;
        }
        click("Compare with another\u2026");
        EXPECT_TRUE(holds<Dialog::List>(app)) << "the buttons work";
        app->dialog = Dialog{Dialog::Compare{}};
        settle();
        click("Keep and close");
        EXPECT_FALSE(app->compare);
        EXPECT_FALSE(app->dialog);
    }
}

THREADED_TEST_F(Boxes, CompareOffPanelChoiceAndPutBackWithNothingChanged) {
    Params other = app->params;
    (void)other.set("drum_machine", 3);
    app->start_compare("builtin:default");  // a comparison with itself: nothing differs
    ASSERT_TRUE(app->compare);
    EXPECT_EQ(app->compare->differences(), 0u);
    settle();
    EXPECT_FALSE(at("all at once"));
    click("Put all back");
    EXPECT_TRUE(app->undo.empty());
    EXPECT_FALSE(app->compare->taken);

    app->compare->other = other;
    app->compare->hidden_differs = true;
    settle();
    EXPECT_TRUE(at("Yours"));
    click("Yours");  // yours is in place: nothing
    EXPECT_TRUE(app->undo.empty());
    click("Vororor Ida's");
    EXPECT_EQ(app->params.get("drum_machine"), 3);
    EXPECT_EQ(app->undo.size(), 1u);
    click("Yours");
    EXPECT_EQ(app->params.get("drum_machine"), app->compare->own.get("drum_machine"));
    EXPECT_EQ(app->undo.size(), 1u);
}

// ---------------------------------------------------------------- curve editor

TEST_F(Boxes, CurveStepsDecimalsAndRounding) {
    struct Case {
        const char* name;
        double step;
        int decimals;
    };
    for (const Case& c :
         std::vector<Case>{{"drum_hardness", 0.01, 2}, {"kick_size", 0.1, 1}, {"dynamic_range", 0.1, 1}}) {
        SCOPED_TRACE(c.name);
        const auto& row = rhombel_core::params::TABLE[*Params::index(c.name)];
        EXPECT_DOUBLE_EQ(curve_step(row.min, row.max), c.step);
        EXPECT_EQ(curve_decimals(curve_step(row.min, row.max)), c.decimals);
    }
    EXPECT_DOUBLE_EQ(curve_step(0, 10000), 100);
    EXPECT_EQ(curve_decimals(100), 0);
    EXPECT_DOUBLE_EQ(curve_step(0, 0.5), 0.01);                 // never below a hundredth
    EXPECT_DOUBLE_EQ(curve_round(0.125, 0.01, 2, 0, 1), 0.13);  // halves away from zero
    EXPECT_DOUBLE_EQ(curve_round(-0.125, 0.01, 2, -1, 1), -0.13);
    EXPECT_DOUBLE_EQ(curve_round(1.004, 0.01, 2, 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(curve_round(27.06, 0.1, 1, 16, 26), 26);
    EXPECT_EQ(curve_caption(0, -0.001, 2, "Hardness"), "On the keys around C1: 0.00 Hardness");
    EXPECT_EQ(curve_caption(7, 21.25, 1, "Kick size"), "On the keys around C8: 21.2 Kick size");
}

TEST_F(Boxes, TheCurveEditorMovesTheValueOnlyWhileTheBarsStayEqual) {
    const double start = 0.5;
    (void)app->params.set("drum_hardness", start);
    open(Dialog{Dialog::Curve{0, "drum_hardness"}});
    EXPECT_TRUE(at("plot"));
    click("All up");
    EXPECT_NEAR(app->params.get("drum_hardness"), start + 0.05, 1e-12);
    click("All down");
    click("All down");
    EXPECT_NEAR(app->params.get("drum_hardness"), start - 0.05, 1e-12);
    click("Flat");
    EXPECT_EQ(app->status, label("drum_hardness") + ": no curve. It is the same on every key.");
    // Dragging one bar changes nothing but selects it.
    const Rect p = *at("plotting");
    click(p.left + p.width() * 5.5f / 8, p.top + 10);
    EXPECT_NEAR(app->params.get("drum_hardness"), start - 0.05, 1e-12);
    EXPECT_EQ(std::get<Dialog::Curve>(app->dialog->kind).bar, 5u);
    // Keys: Right stops at the eighth bar; Enter closes.
    for (int i = 0; i < 4; ++i) key(KeyPress::Key::Right);
    EXPECT_EQ(std::get<Dialog::Curve>(app->dialog->kind).bar, 7u);
    key(KeyPress::Key::Enter);
    EXPECT_FALSE(app->dialog);
}

}  // namespace
}  // namespace rhombel::live::gui
