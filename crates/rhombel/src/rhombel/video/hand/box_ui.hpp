#pragma once
// The Make a song video box's body: the choices with the picture preview and eyedropper,
// the progress while the video is made, the saved panel and the failure. It hands back a
// button code; the App carries it out (`App::video_box`). GUI thread, inside the pop-up.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/live/gui/widgets.hpp"
#include "rhombel/video/hand/video_box.hpp"

namespace rhombel::video::hand {

using Placed = std::vector<std::pair<std::string, rhombel::live::gui::Rect>>;

// What a frame of the box asks of its owner: a button code (BOX_NONE when none) and a
// repaint within this many milliseconds (0: no wish).
struct BoxFrame {
    std::uint8_t code = BOX_NONE;
    int repaint_ms = 0;
};

// Takes the answers of the picture file box and the colour box (without waiting), then
// draws the stage. `product` is the name in the tag line's ticks and the folder note.
// `placed` (optional) receives the controls' rectangles by label ("field:title",
// "field:second", "picture", "slider", "swatch", and the buttons' labels).
BoxFrame box_ui(rhombel::live::gui::Ui& ui, VideoBox& box, std::string_view product,
                std::chrono::steady_clock::time_point now, Placed* placed = nullptr);

// The preview with the shown part marked; in eyedropper mode a click or drag on it takes
// the note colour (and remembers it for the picture). Nothing without a preview.
void copy_ui(rhombel::live::gui::Ui& ui, VideoBox& box, bool eyedropper, Placed* placed = nullptr);

// The Picture position row: end labels, the slider (disabled without a crop axis), its
// keys while it has the focus, Center, and the hint under the row. `value` may change
// (the caller clamps and stores it).
void position_row(rhombel::live::gui::Ui& ui, std::string_view low, std::string_view high, std::int64_t& value,
                  CropAxis axis, VideoBox& box, Placed* placed = nullptr);

// The file name the box shows for a MIDI path (empty when it has none).
[[nodiscard]] std::string file_name(const std::filesystem::path& path);

}  // namespace rhombel::video::hand
