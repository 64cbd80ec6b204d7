#pragma once
// The main window's object: it owns the application object and the few values only the
// window keeps between frames, runs one frame per call of `update` and, when dropped,
// ends the run (the App goes last). GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/base/fonts.hpp"
#include "rhombel/live/gui/base/frame_math.hpp"
#include "rhombel/live/gui/base/widgets.hpp"

namespace rhombel::live::gui {

// One frame's input, in the order the window system gave it.
struct Input {
    struct Text {
        std::string text;  // UTF-8
        std::uint8_t mods = 0;
    };
    struct Key {
        RawKey key = RawKey::Other;
        std::uint8_t mods = 0;
    };
    struct Wheel {
        float dx = 0, dy = 0;
        bool points = false;  // pixel-precise units (else lines)
    };
    struct Paste {
        std::string text;
    };
    using Event = std::variant<Text, Key, Wheel, Paste>;
    std::vector<Event> events;
    bool pointer_pressed = false;      // a pointer button went down
    bool pointer_moved = false;        // the pointer moved since the last frame
    bool close_requested = false;      // the window's close button or the window manager
    float width = 1600, height = 992;  // the window's drawable size, physical pixels
};

// What the frame asks of the window.
struct Output {
    bool maximize = false;
    std::optional<std::string> title;  // a new title to show
    bool cancel_close = false;
    bool close = false;
    int repaint_ms = 200;
};

class Gui {
public:
    // Takes the App over; the window's fonts come from `faces`. The slider-level memory
    // starts at 3 (the App's own level in a host).
    Gui(std::unique_ptr<App> app, Faces faces);
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;
    // The shutdown: every take written, then the App dropped (its threads joined).
    ~Gui();

    // The scale the next frame uses (pixels per point) and the font atlas prepared for
    // it, and the frame's wheel handed to the toolkit (it scrolls lists and tables); true
    // when the atlas was rebuilt. Before the toolkit's frame starts.
    bool prepare(const Input& input);
    [[nodiscard]] float scale() const { return scale_; }

    // While a box of the box program is open (App::own_box_open) the window takes no
    // input: the frame's keys, text, pastes, wheel and pointer are dropped before the
    // toolkit's frame sees them, and a pointer press brings that box to the front. A
    // close request and the quit keys (Ctrl+Q, Ctrl+Escape) stay: with unsaved changes
    // they too bring the box forward (App::ask_quit). True when the input was dropped.
    // Call once the toolkit's input for the frame is set, before its frame starts.
    bool shut_out(Input& input);

    // One frame inside the toolkit's frame (after NewFrame, before Render).
    Output update(const Input& input);

    // One key press: shortcuts with no box open, the box's keys with one.
    void key(KeyPress press);

    [[nodiscard]] App& app() { return *app_; }
    [[nodiscard]] Fonts& fonts() { return fonts_; }

    // Fields the screen and the boxes share (see the frame step).
    std::optional<std::uint64_t> shown_row;
    std::optional<std::string_view> title_sent;
    std::optional<Rect> keyboard_rect;
    std::int32_t wheel_steps = 0;
    float files_width = 0;
    bool started = false;
    bool pointer_active = false;
    bool key_held = false;
    bool editor_open = false;
    std::uint8_t slider_level = 3;
    int box_repaint_ms = 0;     // a repaint the open box wants within this many ms (0: none)
    bool eq_drag_undo = false;  // an undo entry was pushed for the EQ drag under way
    // Told of every Action the screen hands to the App (tests watch the screen with it).
    std::function<void(const Action&)> action_seen;

private:
    // Hands one Action to the App.
    void act(Action action);
    void frame(bool open, Rect r);
    void screen(Rect r);
    void top_bar(Ui& ui, Rect r);
    // The main screen's regions, in the order the screen draws them.
    void level_rows(Ui& ui, Rect r);
    void transport(Ui& ui, Rect r);
    void buttons(Ui& ui, Rect r);
    void sliders_switch(Ui& ui, Rect r);
    void slot_strip(Ui& ui, Rect r);
    void sliders_area(Ui& ui, Rect r);
    // The sliders area's parts: the panels (or the kit's picture), the key-take row at the
    // right end of its line and the message line left of it.
    void sound_panels(Ui& ui, Rect r);
    void take_row(Ui& ui, Rect r);
    void message_line(Ui& ui, Rect r);
    void panel(Ui& ui, Rect r, std::string_view title, const Colour* accent, std::span<const std::string_view> keys);
    void eq_graph(Ui& ui, Rect r, std::span<const std::string_view> keys);
    // The bottom row of panels in `r`; `full` in the All layout. The line above the row is
    // free for its notes from `notes_from` on (the Space row takes its start in All).
    void bottom_row(Ui& ui, Rect r, bool full, float notes_from);
    void velocity_curve(Ui& ui, Rect column);
    void picture(Ui& ui, Rect area);
    void keyboard(Ui& ui, Rect r);
    void dialog(Ui& ui, Rect r);
    // What this frame reads to choose the repaint pace.
    [[nodiscard]] Motion motion() const;

    std::unique_ptr<App> app_;
    Fonts fonts_;

    float scale_ = 1;
};

// Sets up the current toolkit context as every window of the program has it (the
// desktop window and the plug-in's editor): no settings or log file, no keyboard
// navigation, no font zoom of its own, the dark style.
void set_up_context();

// The window-creation step: sets the fonts and the style of the new toolkit context and
// builds the main window's object around the App, which it takes over. Runs once, on
// the GUI thread, before the first frame; cannot fail.
[[nodiscard]] std::unique_ptr<Gui> run(std::unique_ptr<App> app);

}  // namespace rhombel::live::gui
