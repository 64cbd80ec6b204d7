// The main window's frame step on a toolkit context without a window: the first frame,
// the title, the repaint pace, the close question, the quit keys and a click on the top
// bar's Fine button, with the App detached from any player.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/threaded.hpp"
#include "window_frames.hpp"
#include "rhombel/browse/browse.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace rhombel::live::gui {
namespace {

using Frames = WindowFrames;

THREADED_TEST_F(Frames, FirstFrameMaximizesAndSendsTheTitleOnce) {
    const Output first = frame();
    EXPECT_TRUE(first.maximize);
    EXPECT_EQ(first.title, "Rhombel");
    EXPECT_EQ(first.repaint_ms, 200);
    EXPECT_FALSE(first.close);
    const Output second = frame();
    EXPECT_FALSE(second.maximize);
    EXPECT_FALSE(second.title);
    EXPECT_EQ(gui->app().frame_count, 2u);
}

THREADED_TEST_F(Frames, RepaintsFastWhileSomethingMoves) {
    frame();
    gui->app().rebuild_at = Clock::now() + std::chrono::hours(1);
    EXPECT_EQ(frame().repaint_ms, 33);
    gui->app().rebuild_at.reset();
    EXPECT_EQ(frame().repaint_ms, 200);
}

THREADED_TEST_F(Frames, RepaintsFastWhileAFilePlays) {
    namespace fs = std::filesystem;
    using rhombel_core::midi::EventKind;
    const fs::path song = fs::temp_directory_path() / ("rhombel-frames-" + std::to_string(::getpid()) + ".mid");
    const std::vector<rhombel_core::midi::SmfEvent> events = {{0, 0, EventKind::NoteOn(38, 100)},
                                                              {96000, 0, EventKind::NoteOff(38)}};
    const auto bytes = rhombel_core::midi::to_smf(events);
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    App& a = gui->app();
    a.load_file(song, false);
    fs::remove(song);
    ASSERT_TRUE(a.file);
    EXPECT_EQ(frame().repaint_ms, 200);  // open, stopped
    // Its transport runs (between notes nothing sounds and the meters are dark).
    a.file->transport.cells->done.store(false);
    a.file->transport.cells->stopped_at.store(player::Transport::Cells::PLAYING);
    EXPECT_EQ(frame().repaint_ms, 33);
    a.file->transport.cells->stopped_at.store(0);
    EXPECT_EQ(frame().repaint_ms, 200);
}

// The toolkit window whose name holds `part` (a box's scrolling list or table), or none.
ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

THREADED_TEST_F(Frames, TheWheelScrollsTheListOrTableUnderThePointer) {
    struct Case {
        ListAsk ask;
        const char* area;  // the scrolling window's name
    };
    for (const Case c : {Case{ListAsk::Presets, "##list rows"}, Case{ListAsk::Help, "##help keys"}}) {
        Input small;  // at 1280 x 720 the lists hold more than they show
        small.width = 1280;
        small.height = 720;
        gui->app().open_dialog(c.ask);
        for (int i = 0; i < 4; ++i) frame(small);
        ImGuiWindow* area = window_named(c.area);
        ASSERT_TRUE(area) << c.area;
        ASSERT_GT(area->ScrollMax.y, 0) << c.area << " holds no more than it shows";
        ASSERT_EQ(area->Scroll.y, 0) << c.area;
        ImGui::GetIO().MousePos = area->InnerRect.GetCenter();
        frame(small);
        Input wheel = small;
        wheel.events.emplace_back(Input::Wheel{0, -2, false});  // two lines towards the user
        frame(wheel);
        frame(small);
        EXPECT_GT(area->Scroll.y, 0) << c.area << " moves with the wheel";
        const float down = area->Scroll.y;
        wheel.events = {Input::Wheel{0, 60, true}};  // 60 points away from the user: 1.2 lines
        frame(wheel);
        frame(small);
        EXPECT_LT(area->Scroll.y, down) << c.area << " moves back with a wheel in points";
        gui->app().dialog.reset();
        frame(small);
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
}

THREADED_TEST_F(Frames, TheWheelOverACompareRowMovesTheRowNotTheList) {
    Input small;  // 2500 x 500 points at the smallest zoom: the rows scroll
    small.width = 1000;
    small.height = 200;
    App& a = gui->app();
    a.start_compare("set:3");
    ASSERT_TRUE(a.compare);
    ASSERT_FALSE(a.compare->rows.empty());
    for (int i = 0; i < 4; ++i) frame(small);
    ImGuiWindow* rows = window_named("##compare rows");
    ASSERT_TRUE(rows);
    ASSERT_GT(rows->ScrollMax.y, 0) << "the rows hold no more than they show";
    // Over the first row's track, halfway between yours and theirs, the wheel towards the
    // user moves the row towards yours, and would scroll the list down.
    const std::string name = a.compare->rows[0].second;
    a.compare_set(name, 0.5);
    const double half = a.params.get(name);
    const ImRect inner = rows->InnerRect;
    ImGui::GetIO().MousePos = ImVec2((inner.Min.x + inner.Max.x) / 2, inner.Min.y + 24 + 13);
    frame(small);
    Input wheel = small;
    wheel.events.emplace_back(Input::Wheel{0, -1, false});
    frame(wheel);
    frame(small);
    EXPECT_NE(a.params.get(name), half) << "the wheel moves " << name;
    EXPECT_EQ(rows->Scroll.y, 0) << "and leaves the list where it was";
}

// The compare box of two identical sounds at the smallest window (1120 x 680 pixels): no
// rows area, so the box ends with its buttons inside the window, and the on-screen
// keyboard below it, drawn again on top to be played, is not covered. An area for no rows
// once took the rest of the window and pushed the buttons out of it.
THREADED_TEST_F(Frames, TheCompareBoxOfTwoIdenticalSoundsLeavesTheKeyboardFree) {
    Input small;
    small.width = 1120;
    small.height = 680;
    App& a = gui->app();
    a.start_compare("builtin:default");  // the sound itself
    ASSERT_TRUE(a.compare);
    ASSERT_EQ(a.compare->differences(), 0u);
    for (int i = 0; i < 6; ++i) frame(small);
    const ImGuiWindow* box = window_named("over the sheet##Compare");
    const ImGuiWindow* body = window_named("##box scroll");
    ASSERT_TRUE(box && body);
    EXPECT_FALSE(window_named("##compare rows"));
    ASSERT_TRUE(gui->keyboard_rect);
    const ImVec2 view = ImGui::GetIO().DisplaySize;
    const float bottom = box->Pos.y + box->Size.y;
    EXPECT_LE(bottom, view.y) << "the box ends inside the window";
    EXPECT_LT(bottom, gui->keyboard_rect->top) << "and above the keyboard";
    EXPECT_EQ(body->ScrollMax.y, 0) << "its body shows whole, the buttons and the hint with it";
    EXPECT_LE(body->ContentSize.y, body->Size.y + 0.5f);
}

// Tips are written at the window's reading size (13 points, as the status line) and stay
// inside the window: a key-take button's tip on one line, the status line's whole text
// wrapped.
// A box opened in the compare box's place closes it as its Esc does, keeping what was
// taken: Space with no MIDI file open opens the file list there, and once that list is
// closed no comparison goes on (yours heard again, no "Tab goes back" left, Tab and Esc
// doing nothing). So does a box that comes from elsewhere, the close question; the list
// of presets to compare with is the one box that keeps the comparison going.
THREADED_TEST_F(Frames, ABoxInTheCompareBoxsPlaceEndsTheComparison) {
    App& a = gui->app();
    a.start_compare("set:3");
    ASSERT_TRUE(a.compare);
    frame(key(RawKey::Tab, 0));
    ASSERT_TRUE(a.compare && a.compare->hearing);
    EXPECT_FALSE(a.heard(0));
    Input space;
    space.events.emplace_back(Input::Text{" ", 0});
    frame(space);
    ASSERT_TRUE(a.dialog);
    const auto* list = std::get_if<Dialog::List>(&a.dialog->kind);
    ASSERT_TRUE(list && list->kind == ListKind::MidiFile);
    EXPECT_FALSE(a.compare);
    EXPECT_TRUE(a.heard(0));
    frame(key(RawKey::Escape, 0));
    EXPECT_FALSE(a.dialog);
    EXPECT_EQ(a.status.find("Tab goes back"), std::string::npos) << a.status;
    frame(key(RawKey::Tab, 0));
    frame(key(RawKey::Escape, 0));
    EXPECT_FALSE(a.dialog);
    EXPECT_FALSE(a.compare);
    EXPECT_TRUE(a.heard(0));

    a.start_compare("set:3");
    a.run_action(Action{Action::COMPARE_WITH});
    EXPECT_TRUE(a.compare) << "choosing another preset to compare with";
    frame(key(RawKey::Escape, 0));
    ASSERT_TRUE(a.dialog);
    EXPECT_TRUE(std::holds_alternative<Dialog::Compare>(a.dialog->kind));
    // A preset chosen there that cannot be read leaves the comparison in its box.
    a.run_action(Action{Action::COMPARE_WITH});
    std::get<Dialog::List>(a.dialog->kind).rows = {{"file:/nonexistent/Gone.json", "Gone"}};
    std::get<Dialog::List>(a.dialog->kind).selected = 0;
    testing::internal::CaptureStderr();
    a.confirm_dialog();
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.compare);
    ASSERT_TRUE(a.dialog);
    EXPECT_TRUE(std::holds_alternative<Dialog::Compare>(a.dialog->kind)) << a.status;
    a.ask_quit();
    EXPECT_FALSE(a.compare);
    EXPECT_TRUE(std::holds_alternative<Dialog::Question>(a.dialog->kind));
}

THREADED_TEST_F(Frames, TipsAreReadableAndStayInsideTheWindow) {
    App& a = gui->app();
    a.status =
        "Recorded 2026-12-15_071502_Vororor_Ida.flac and its MIDI file in the recordings folder (0:12.4, 38 notes). "
        "Levelled to -14.0 LUFS from -17.2 LUFS, true peak -1.0 dBTP. The take is kept, and the sound goes on as "
        "it was; Undo takes nothing back. Its MIDI twin holds every hit and pedal as played, at 480 ticks a "
        "quarter note, for the composing program or any sequencer.";
    for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}}) {
        SCOPED_TRACE(w);
        Input size;
        size.width = w;
        size.height = h;
        frame(size);
        const ImVec2 view = ImGui::GetIO().DisplaySize;
        // The take row's buttons end 128 points from the right edge, the line 16 points
        // before them.
        const float take = view.x - 300, y1 = view.y;
        struct Case {
            const char* what;
            ImVec2 at;
            int lines;  // 0: more than one
        };
        const Case cases[] = {
            {"the Loop button", ImVec2(take + 149, y1 - 100), 1},
            {"the status line", ImVec2(60, y1 - 97), 0},
            {"the status line's end", ImVec2(take - 30, y1 - 97), 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ImGui::GetIO().MousePos = c.at;
            for (int i = 0; i < 3; ++i) frame(size);
            ImGuiWindow* tip = window_named("##Tooltip_00");
            ASSERT_TRUE(tip);
            const float line = tip->ContentSize.y;
            if (c.lines == 1) {
                EXPECT_GE(line, 12.0f) << "a line of 13-point text";
                EXPECT_LE(line, 14.0f) << "one line";
            } else {
                EXPECT_GE(line, 24.0f) << "wrapped";
            }
            EXPECT_LE(tip->ContentSize.x, 600.5f);
            EXPECT_GE(tip->InnerClipRect.GetWidth(), tip->ContentSize.x) << "the text is inside the tip";
            EXPECT_GE(tip->Pos.x, 0);
            EXPECT_GE(tip->Pos.y, 0);
            EXPECT_LE(tip->Pos.x + tip->Size.x, view.x);
            EXPECT_LE(tip->Pos.y + tip->Size.y, view.y);
        }
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame(size);
    }
}

THREADED_TEST_F(Frames, ScaleFollowsTheWindow) {
    Input big;
    big.width = 3200;
    big.height = 1984;
    frame(big);
    EXPECT_FLOAT_EQ(gui->scale(), 2.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.y, 992.0f);
}

THREADED_TEST_F(Frames, ClosingWithNothingUnsavedClosesAtOnce) {
    frame();
    Input close;
    close.close_requested = true;
    const Output out = frame(close);
    EXPECT_FALSE(out.cancel_close);
    EXPECT_TRUE(out.close);
}

THREADED_TEST_F(Frames, ClosingWithUnsavedChangesAsksFirst) {
    frame();
    (void)gui->app().params.set("drum_hardness", gui->app().loaded.get("drum_hardness") + 0.01);
    Input close;
    close.close_requested = true;
    const Output asked = frame(close);
    EXPECT_TRUE(asked.cancel_close);
    EXPECT_FALSE(asked.close);
    ASSERT_TRUE(gui->app().dialog);
    const auto* q = std::get_if<Dialog::Question>(&gui->app().dialog->kind);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->label, "Discard and exit");
    EXPECT_EQ(q->text, "There are unsaved changes. Exit without saving?");
    // Escape keeps the window; Ctrl+Q asks again and Enter confirms in the same frame.
    EXPECT_FALSE(frame(key(RawKey::Escape, 0)).close);
    EXPECT_FALSE(gui->app().dialog);
    EXPECT_FALSE(frame(key(RawKey::Q, CTRL | SHIFT)).close);
    EXPECT_TRUE(gui->app().dialog);
    EXPECT_TRUE(frame(key(RawKey::Enter, 0)).close);
}

// A box program of the test's own that stands for the file box: it notes its start and
// each time it is brought to the front, and ends (with no file) once told to.
class FakeBoxProgram {
public:
    FakeBoxProgram() {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        std::ofstream(home_ / "rhombel-box")
            << "#!/bin/sh\ntrap 'echo raised >> \"" << (home_ / "raised").string() << "\"' USR1\necho started >> '"
            << (home_ / "started").string() << "'\nwhile [ ! -e '" << (home_ / "go").string()
            << "' ]; do sleep 0.02; done\nexit 1\n";
        std::filesystem::permissions(home_ / "rhombel-box", std::filesystem::perms::owner_all);
        browse::set_box_program(home_ / "rhombel-box");
        ::unsetenv("DISPLAY");
    }
    ~FakeBoxProgram() { std::filesystem::remove_all(home_); }
    FakeBoxProgram(const FakeBoxProgram&) = delete;
    FakeBoxProgram& operator=(const FakeBoxProgram&) = delete;

    // The lines of its note `name` ("started", "raised"), waiting up to 5 s for `at_least`.
    int lines(const char* name, int at_least = 0) const {
        int n = 0;
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(home_ / name);
            n = 0;
            for (std::string line; std::getline(in, line);) ++n;
            if (n >= at_least) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return n;
    }
    // Opens the MIDI file box from the Files list, as Browse does, and waits for it.
    void open(App& a) const {
        a.open_dialog(ListAsk::MidiFile);
        std::get<Dialog::List>(a.dialog->kind).selected = 0;  // "Browse for MIDI…"
        a.confirm_dialog();
        ASSERT_TRUE(a.file_chooser);
        ASSERT_EQ(lines("started", 1), 1);
    }
    // Ends the box; the frames `frame` runs take its answer.
    template <class Frame>
    void close(App& a, Frame frame) const {
        std::ofstream(home_ / "go").put('\n');
        for (int i = 0; i < 500 && a.file_chooser; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(a.file_chooser);
    }

private:
    std::filesystem::path home_ =
        std::filesystem::temp_directory_path() / ("rhombel-frames-box-" + std::to_string(::getpid()));
};

// The window's close button while the file box (of the box program) is open and changes
// are unsaved: the window stays, the box comes to the front and no question goes under it.
THREADED_TEST_F(Frames, ClosingWhileTheFileBoxIsOpenBringsTheBoxToTheFront) {
    const FakeBoxProgram box;
    App& a = gui->app();
    frame();
    box.open(a);
    (void)a.params.set("drum_hardness", a.loaded.get("drum_hardness") + 0.01);

    Input close;
    close.close_requested = true;
    const Output out = frame(close);
    EXPECT_TRUE(out.cancel_close);
    EXPECT_FALSE(out.close);
    EXPECT_FALSE(a.dialog) << "no question under the box";
    EXPECT_EQ(box.lines("raised", 1), 1);

    // Once the box has closed, the close button asks.
    box.close(a, [&] { frame(); });
    EXPECT_FALSE(frame(close).close);
    ASSERT_TRUE(a.dialog);
    EXPECT_TRUE(std::holds_alternative<Dialog::Question>(a.dialog->kind));
}

// While the file box is open the window takes no keys but the quit keys and no clicks,
// so no second box opens behind it; a click brings the file box to the front. Once it
// has closed, the same keys and click act again.
THREADED_TEST_F(Frames, NoSecondBoxWhileTheFileBoxIsOpen) {
    const FakeBoxProgram box;
    App& a = gui->app();
    ImGuiIO& io = ImGui::GetIO();
    const auto click_fine = [&] {
        Input press;
        press.pointer_pressed = true;
        io.MousePos = ImVec2(1565, 17);  // the top bar's Fine button
        io.MouseDown[0] = true;
        frame(press);
        io.MouseDown[0] = false;
        frame();
    };
    frame();
    box.open(a);
    frame();
    Input typed;
    typed.events.emplace_back(Input::Text{"h", 0});  // Help
    typed.events.emplace_back(Input::Text{"s", 0});  // Save preset...
    typed.events.emplace_back(Input::Key{RawKey::F1, 0});
    frame(typed);
    EXPECT_FALSE(a.dialog);
    EXPECT_EQ(box.lines("raised"), 0) << "keys do not bring the box forward";
    click_fine();
    EXPECT_FALSE(a.fine) << "the click reached the window";
    EXPECT_FALSE(a.dialog);
    EXPECT_EQ(box.lines("raised", 1), 1);
    // The quit keys still reach the window: with unsaved changes, the box comes forward.
    (void)a.params.set("drum_hardness", a.loaded.get("drum_hardness") + 0.01);
    EXPECT_FALSE(frame(key(RawKey::Q, CTRL)).close);
    EXPECT_FALSE(a.dialog);
    EXPECT_EQ(box.lines("raised", 2), 2);

    box.close(a, [&] { frame(); });
    frame(typed);
    ASSERT_TRUE(a.dialog);
    a.dialog.reset();
    frame();
    click_fine();
    EXPECT_TRUE(a.fine);
}

THREADED_TEST_F(Frames, CtrlEscapeQuitsWithoutAsking) {
    frame();
    (void)gui->app().params.set("drum_hardness", gui->app().loaded.get("drum_hardness") + 0.01);
    EXPECT_TRUE(frame(key(RawKey::Escape, CTRL)).close);
    EXPECT_FALSE(gui->app().dialog);
}

THREADED_TEST_F(Frames, AClickOnFineTurnsFineModeOn) {
    frame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(1565, 17);
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_TRUE(gui->app().fine);
    // With a box open the screen takes no clicks.
    gui->app().ask_quit();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_TRUE(gui->app().fine);
}

}  // namespace
}  // namespace rhombel::live::gui
