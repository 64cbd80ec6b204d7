#pragma once
// The panel that says a video or an audio file was saved: its heading, a note, the path
// in a field that copies it when clicked, the copy line and three buttons. GUI thread,
// inside a toolkit frame.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/live/gui/base/widgets.hpp"
#include "rhombel/video/hand/copy_state.hpp"

namespace rhombel::live::gui::box {

// Button codes: the action, show in the folder, close; none.
inline constexpr std::uint8_t SAVED_ACTION = 4, SAVED_SHOW = 5, SAVED_CLOSE = 3, SAVED_NONE = 255;

// What the panel asks of its window besides the code: a repaint within 200 ms while
// "Copied." is shown.
struct SavedFrame {
    std::uint8_t code = SAVED_NONE;
    bool repaint_soon = false;
};

// Draws the panel at the layout cursor (heading "Video saved" or "Audio saved", action
// "Open" or "Play"). A click on the path copies it (Ctrl+C is the key handler's, through
// `video::hand::copy_path`).
// `placed` (optional) receives the path field's and the buttons' rectangles.
SavedFrame saved_body(Ui& ui, std::string_view heading, const std::string& path, const std::optional<std::string>& note,
                      video::hand::CopyState& copy, std::string_view action, std::chrono::steady_clock::time_point now,
                      std::vector<std::pair<std::string, Rect>>* placed = nullptr);

}  // namespace rhombel::live::gui::box
