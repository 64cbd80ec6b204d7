#pragma once
// Windows on the X display named by DISPLAY, by their ids. Each call opens a connection
// of its own (xcb: a failed request answers that request alone, no process-wide error
// handler), so any thread may call. With no display every answer is none.
#include <cstdint>
#include <optional>

namespace rhombel::sys::linux {

// The window in front: the window manager's active window (_NET_ACTIVE_WINDOW), else
// the window holding the input focus when it is a real window; 0 when there is none.
[[nodiscard]] std::uint32_t front_window();

// What is known of a window that is there.
struct WindowFacts {
    std::uint32_t top = 0;             // its top-level window: itself, or the frame it lies in
    std::optional<std::uint32_t> pid;  // the process the top-level names as its own (_NET_WM_PID), if any
};

// The facts of window `w`; none when w is 0, is gone or there is no display. A window
// inside another (a plug-in's editor in its host's frame) has the frame as its top-level:
// the first window up the tree that the window manager manages (WM_STATE), else the
// last one below the root.
[[nodiscard]] std::optional<WindowFacts> window_facts(std::uint32_t w);

}  // namespace rhombel::sys::linux
