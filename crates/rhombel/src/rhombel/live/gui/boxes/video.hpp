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

#include "rhombel/live/gui/boxes/draw.hpp"
#include "rhombel/video/hand/video_box.hpp"

namespace rhombel::live::gui::box {

// What a frame of the box asks of its owner: a button code (`video::hand::BOX_NONE` when
// none) and a repaint within this many milliseconds (0: no wish).
struct VideoFrame {
    std::uint8_t code = video::hand::BOX_NONE;
    int repaint_ms = 0;
};

// Takes the answers of the picture file box and the colour box (without waiting), then
// draws the stage. `product` is the name in the tag line's ticks. `placed` (optional)
// receives the controls' rectangles by label ("field:title", "field:second", "picture",
// "slider", "swatch", the buttons' labels, and "folder:" with the box's folder under the
// note that names it).
VideoFrame video_body(Ui& ui, video::hand::VideoBox& box, std::string_view product,
                      std::chrono::steady_clock::time_point now, Placed* placed = nullptr);

// The preview with the shown part marked; in eyedropper mode a click or drag on it takes
// the note colour (and remembers it for the picture). Nothing without a preview.
void copy_ui(Ui& ui, video::hand::VideoBox& box, bool eyedropper, Placed* placed = nullptr);

// The Picture position row: end labels, the slider (disabled without a crop axis), its
// keys while it has the focus, Center, and the hint under the row. `value` may change
// (the caller clamps and stores it).
void position_row(Ui& ui, std::string_view low, std::string_view high, std::int64_t& value, video::hand::CropAxis axis,
                  video::hand::VideoBox& box, Placed* placed = nullptr);

}  // namespace rhombel::live::gui::box
