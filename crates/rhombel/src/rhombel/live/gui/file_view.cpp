// The screen's view of the open MIDI file.
#include "rhombel/live/gui/screen_parts.hpp"

namespace rhombel::live::gui {

std::optional<FileView> file_view(const App& a) {
    if (!a.file) return std::nullopt;
    const FilePlay& f = *a.file;
    FileView v;
    v.name = f.path.filename().string();
    v.playing = f.transport.cells && !f.transport.cells->done.load(std::memory_order_relaxed);
    v.position = f.transport.position();
    v.duration = f.duration;
    v.start_point = f.start_point;
    v.timeline.assign(f.timeline.begin(), f.timeline.end());
    return v;
}

void set_start_point(App& a, double seconds) { a.set_origin(true, seconds); }

}  // namespace rhombel::live::gui
