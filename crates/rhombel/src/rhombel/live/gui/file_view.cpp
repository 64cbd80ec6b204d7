// The screen's view of the open MIDI file.
#include "rhombel/live/gui/screen_parts.hpp"

namespace rhombel::live::gui {

std::optional<FileView> file_view(const App&) {
    // The App holds no MIDI file transport yet: the screen shows "no file".
    return std::nullopt;
}

void set_start_point(App&, double) {}

}  // namespace rhombel::live::gui
