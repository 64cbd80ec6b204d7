#pragma once
// The desktop window: an SDL2 window with an OpenGL 3 context and a Dear ImGui context,
// and its event loop, which runs the main window's object (`gui::Gui`) one frame at a
// time. The main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::live::window {

struct Options {
    std::string title;
    float width = 1600, height = 992;                 // inner size, points
    std::optional<std::pair<float, float>> position;  // outer position, points
    bool icon = true;                                 // the program's icon on the window
};

// Opens the window, calls `create` once when the window and its context exist, then runs
// frames until the main window's object asks to close; the object is dropped before the
// context goes. While the window runs, a SIGINT or SIGTERM (after guard_temporaries) ends
// the process once the App's takes are written (App::end_takes, end_as_signalled). Fails
// with the window library's or OpenGL's text ("the window" is the caller's to add).
[[nodiscard]] rhombel_core::Status event_loop(const Options& options,
                                              const std::function<std::unique_ptr<gui::Gui>()>& create);

}  // namespace rhombel::live::window
