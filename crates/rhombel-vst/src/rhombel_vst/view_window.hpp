#pragma once
// The state of one editor child window (made by the view's `attached`, freed when the
// window goes) and the X11 and GLX pieces around it. Host UI thread only.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "rhombel_vst/view.hpp"
#include "rhombel_vst/vst3/view.hpp"

// After every header of ours: Xlib defines `Status` (and more) as macros.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <GL/glx.h>
// clang-format on
#undef Status

namespace rhombel_vst::view {

// A saved pair of current GLX drawable and context: `make` makes the window's pair
// current and keeps the thread's previous one, which the drop makes current again (or
// releases ours when there was none). A failing call is noted in `ok` and otherwise
// dropped.
class Current {
public:
    Current(Display* display, GLXDrawable drawable, GLXContext context);
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    ~Current();
    bool ok = false;

private:
    Display* ours_;
    Display* display_;
    GLXDrawable draw_, read_;
    GLXContext context_;
};

// A run-loop client of the window (its timer or its descriptor handler): an object of
// its own with its own count, since the host holds it by reference; the window's link
// is cut when the window goes.
class Tick;
class Wake;

struct Window {
    // The toolkit's context and whether its OpenGL painter is set up.
    ImGuiContext* imgui = nullptr;
    bool painter = false;
    std::deque<In> queue;
    Clock::time_point start, deadline, last_frame;
    KeptRef kept;
    HostRef host;
    Display* display = nullptr;
    ::Window handle = 0;
    Colormap colormap = 0;
    GLXContext gl = nullptr;
    std::uint32_t width = 1, height = 1;
    View* view = nullptr;  // the view link; cut when the view goes first
    std::uint8_t last_sliders = 0;
    // Resize requests posted by frames, carried out by the next run-loop call.
    int posted = 0;
    // The mouse as the toolkit last saw it.
    float mouse_x = -1, mouse_y = -1;
    bool mouse_in = false;
    std::array<bool, 3> buttons{};
    // The main window object drawn last (its fonts are baked again for a fresh context).
    const void* drawn_gui = nullptr;
    bool drawing = false;
    // The key codes of the modifier keys, read once per frame from the keyboard.
    std::array<KeyCode, 6> modifier_codes{};
    vst3::linux_ui::IRunLoop* loop = nullptr;  // one reference held
    Tick* tick = nullptr;
    Wake* wake = nullptr;
    // Whether the window can be seen: mapped with all its ancestors, and not wholly
    // covered. A host may hide its editor window without removing the view; while the
    // window is not shown no frame runs, so nothing is drawn and the application is not
    // ticked (no statistics line is written either).
    bool viewable = false, covered = false;
    // The ancestors below the root, whose mapping and reparenting this connection watches.
    std::vector<::Window> ancestors;

    [[nodiscard]] bool shown() const { return viewable && !covered; }
    // Watches the ancestors as they are now and reads whether the window is viewable; a
    // window shown again gets a frame at the next timer call.
    void look();

    // One editor frame.
    void draw();
    // The frame's pass and painting; true when the sound's state text changed.
    bool paint();
    // Reads every event waiting on the connection into the queue; false when the
    // window went (the state is freed then, so the caller must not touch it).
    bool drain();
    // A run-loop call: the events, the posted resize requests, and a frame when input
    // waits or the deadline passed. False when the window went.
    bool serve(bool from_timer);
};

// Frees the window state: the run-loop clients are unregistered, the painter, the
// toolkit context and the GLX context freed, the X window destroyed (unless the server
// already destroyed it) and the connection closed; the view forgets the window.
void tear_down(Window* w, bool window_gone);

}  // namespace rhombel_vst::view
