#pragma once
// What the main screen's regions share: their colours, the pointer's state this frame
// and the texts they write the same way. GUI thread, inside a frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/live/app/app.hpp"

#include "rhombel/live/gui/base/widgets.hpp"

namespace rhombel::live::gui {

inline constexpr Colour BUTTON_FILL = rgb(0x323C50);
inline constexpr Colour LIGHT_TEXT = rgb(0xD6DAE2);
inline constexpr Colour GREY_TEXT = rgb(0x7E8694);
inline constexpr Colour ACCENT_YELLOW = rgb(0xEBC832);
inline constexpr Colour GREEN = rgb(0x1E5C32);
inline constexpr Colour LIGHT_GREEN = rgb(0x3CD25A);
inline constexpr Colour RED = rgb(0x781E14);
inline constexpr Colour PANEL = rgb(0x171A20);
inline constexpr Colour PANEL_HOVERED = rgb(0x1F2228);
inline constexpr Colour BAR_FILL = rgb(0x1E222C);
inline constexpr Colour BLUE_FILL = rgb(0x3A96DD);
inline constexpr Colour WHITE = rgb(0xFFFFFF);
inline constexpr Colour BLACK = rgb(0x000000);

// A primary-button release arrived this frame with the pointer over the rectangle.
[[nodiscard]] bool released_over(Rect r);
// The pointer's position in points.
[[nodiscard]] float pointer_x();
[[nodiscard]] float pointer_y();
// Shift, Ctrl or Alt is held.
[[nodiscard]] bool modifier_held();

// A time as minutes and seconds with one decimal ("1:05.3", "0:05.0"): rounded to
// tenths first, so 59.96 s reads "1:00.0"; a negative time reads "0:00.0".
[[nodiscard]] std::string time_text(double seconds);

// The open MIDI file as the screen shows it: its name, whether it plays, where it is,
// its length, its start point and the weights of its timeline.
struct FileView {
    std::string name;  // on one line and escaped
    bool playing = false;
    double position = 0, duration = 0;
    std::optional<double> start_point;
    std::vector<float> timeline;
};
[[nodiscard]] std::optional<FileView> file_view(const App& app);
// The open MIDI input's name as the screen shows it (the top bar's MIDI in field, the
// velocity curve's keyboard), on one line and escaped; `none` when no input is open.
[[nodiscard]] std::string midi_in_text(const App& app, std::string_view none);
// Sets the open file's start point and moves its play position there.
void set_start_point(App& app, double seconds);

// The Record button's text for a take state and its running time, the video button's
// ("Making video {percent}%…" while a video is made, the job's share done in whole
// percent), and the Files button's text for the written files' level and ending.
[[nodiscard]] std::string record_label(std::uint8_t state, double seconds);
[[nodiscard]] std::string video_label(const App& app);
[[nodiscard]] std::string files_label(const rhombel_core::loudness::FileLevel& level, bool ring_out);

// The compact labelled slider of the bottom row: (a value was picked, the value).
[[nodiscard]] std::pair<bool, double> small_slider(Ui& ui, std::string_view id, Rect r, std::string_view text,
                                                   double value, double minimum, double maximum,
                                                   std::string_view value_text, bool enabled);
// A slider's one-line hint; the parameter table's help text for a key without one.
[[nodiscard]] std::string hint_of(std::string_view key);

// The slot strip's hearing rule: on, not muted, soloed when any slot that is on is,
// MIDI out off and no compared sound heard.
[[nodiscard]] bool strip_heard(const App& app, std::size_t slot);
// A slot card's summary of its layer settings ("0 dB, ch 1-3, +1 oct, +5 ms"); empty
// for a slot that is off with every setting at its default.
[[nodiscard]] std::string slot_summary(bool on, const LayerSettings& settings);

// The on-screen key under a point of the keyboard rectangle with key width p, and
// the velocity its height gives.
struct KeyHit {
    std::uint8_t note = 0, velocity = 0;
    bool operator==(const KeyHit&) const = default;
};
[[nodiscard]] KeyHit key_at(Rect keyboard, float p, float x, float y);

// The kit picture shrunk by whole factors until its longer side fits `largest_side`
// (at least 256); no pixels when it does not decode.
struct KitPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
[[nodiscard]] KitPicture kit_picture(int largest_side);

// The keyboard take as the key-take row shows it.
struct KeyTakeView {
    std::optional<std::size_t> hits;  // note-ons of the last take, none without one
    double seconds = 0;
    bool playing = false, loop = false;
};
[[nodiscard]] KeyTakeView key_take_view(const App& app);

}  // namespace rhombel::live::gui
