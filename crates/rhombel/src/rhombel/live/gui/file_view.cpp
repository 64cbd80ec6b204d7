// The screen's view of the open MIDI file and of the open MIDI input.
#include "rhombel/live/gui/screen_parts.hpp"

#include "rhombel_core/utf8.hpp"

namespace rhombel::live::gui {

// Takes a snapshot of the open file for the screen, or nothing when no file is open, and gives the
// MIDI input's text with a caller's fallback when there is none.
std::optional<FileView> file_view(const App& a) {
    if (!a.file) return std::nullopt;
    const FilePlay& f = *a.file;
    FileView v;
    v.name = rhombel_core::one_line(f.path.filename().string());
    // Without transport cells the file counts as stopped, so the done flag is read only after they
    // are found.
    v.playing = f.transport.cells && !f.transport.cells->done.load(std::memory_order_relaxed);
    v.position = f.transport.position();
    v.duration = f.duration;
    v.start_point = f.start_point;
    v.timeline.assign(f.timeline.begin(), f.timeline.end());
    return v;
}

std::string midi_in_text(const App& a, std::string_view none) {
    return a.midi_input ? rhombel_core::one_line(*a.midi_input) : std::string(none);
}

void set_start_point(App& a, double seconds) { a.set_origin(true, seconds); }

}  // namespace rhombel::live::gui
