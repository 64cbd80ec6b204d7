#pragma once
// The panel that says a video or an audio file was saved: its heading, a note, the path
// in a field that copies it when clicked, the copy line and three buttons; and the
// record of the last saved video. GUI thread, inside a toolkit frame.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/live/gui/widgets.hpp"
#include "rhombel/video/hand/copy_state.hpp"

namespace rhombel::video::hand {

// A saved video: its path and the status message that announced it.
struct Saved {
    std::string path;
    std::string message;

    // The record's path while the status line still shows its message byte for byte.
    [[nodiscard]] static std::optional<std::string> shown(const std::optional<Saved>& saved, std::string_view status);
};

// The copy line for the state at `now`.
[[nodiscard]] std::string copy_line(const CopyState& copy, std::chrono::steady_clock::time_point now);

// Puts the path on the clipboard and notes when and how it went (a click on the path,
// or Ctrl+C while the panel is shown).
void copy_path(const std::string& path, CopyState& copy, std::chrono::steady_clock::time_point now);

// Button codes: the action, show in the folder, close; none.
inline constexpr std::uint8_t SAVED_ACTION = 4, SAVED_SHOW = 5, SAVED_CLOSE = 3, SAVED_NONE = 255;

// What the panel asks of its window besides the code: a repaint within 200 ms while
// "Copied." is shown.
struct SavedFrame {
    std::uint8_t code = SAVED_NONE;
    bool repaint_soon = false;
};

// Draws the panel at the layout cursor (heading "Video saved" or "Audio saved", action
// "Open" or "Play"). A click on the path copies it (Ctrl+C is the key handler's, through copy_path).
// `placed` (optional) receives the path field's and the buttons' rectangles.
SavedFrame saved_ui(rhombel::live::gui::Ui& ui, std::string_view heading, const std::string& path,
                    const std::optional<std::string>& note, CopyState& copy, std::string_view action,
                    std::chrono::steady_clock::time_point now,
                    std::vector<std::pair<std::string, rhombel::live::gui::Rect>>* placed = nullptr);

}  // namespace rhombel::video::hand
