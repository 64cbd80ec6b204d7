#pragma once
// The Make a song video box's state: the request it was opened for, the working title and
// choices being edited, the picture preview, the answers awaited from the picture file box
// and the colour box, and the stage (choosing, making, saved, failed). Owned by the open
// dialog, or parked in the App while its video is made with the box closed. GUI thread.
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "rhombel/browse/browse.hpp"
#include "rhombel/player/base/channel.hpp"
#include "rhombel/video/hand/copy_state.hpp"
#include "rhombel/video/hand/request.hpp"
#include "rhombel/video/hand/thumb.hpp"

namespace rhombel::video::hand {

// The box's stages. `Making` is written by the App's tick.
struct Choosing {};
struct Making {
    std::string left;  // "{m}:{ss} left", or empty while there is no estimate
    std::uint32_t percent = 0;
};
// A saved video: its path and the status message that announced it.
struct Saved {
    std::string path;
    std::string message;

    // The record's path while the status line still shows its message byte for byte.
    [[nodiscard]] static std::optional<std::string> shown(const std::optional<Saved>& saved, std::string_view status);
};
struct Failed {
    std::string message;
};
using Stage = std::variant<Choosing, Making, Saved, Failed>;

// Button codes the box hands its owner (`App::video_box`).
inline constexpr std::uint8_t BOX_MAKE = 0, BOX_CANCEL = 1, BOX_CANCEL_VIDEO = 2, BOX_CLOSE = 3, BOX_OPEN = 4,
                              BOX_SHOW = 5, BOX_NONE = 255;

// Where the box's keys go: a text field, the picture position slider, or nowhere.
enum class Focus : std::uint8_t { None, Title, Second, Position };

// The position slider's key presses of one frame, taken by the slider when it draws.
struct PositionPresses {
    int up = 0;    // Right and Down
    int down = 0;  // Left and Up
    bool home = false;
    bool end = false;
};

struct VideoBox {
    std::optional<double> song_length;  // seconds; none when the song could not be read
    std::optional<browse::Asked<browse::FileAnswer>> picture_box;
    std::optional<Thumb> preview;  // built by `thumb`
    std::optional<browse::Asked<browse::ColourAnswer>> colour_box;
    Request request;
    std::filesystem::path folder;  // where the video goes: set by the owner with the request
    std::string title;             // the working title; trimmed when the job takes it
    Choices choices;
    std::optional<std::string> picture_error;
    CopyState copy_state;
    Stage stage;
    Focus focus = Focus::Title;
    std::size_t caret = SIZE_MAX;  // in characters, in the focused text field (kept within it)
    bool all = false;              // the focused text field's whole text is selected: typing replaces it
    PositionPresses presses;

    // The picture's preview: reused while the picture, shape and theme stay, else built
    // again (the picture decoded on this thread). Fills a missing note colour from the
    // picture's memory or the picture itself. On a failure the picture is dropped, the
    // reason goes to `picture_error`, and none is answered. None without a picture.
    Thumb* thumb();
};

// "m:ss" of a song of `song` seconds made into a video (3.5 s more with the end card,
// else 2 s; rounded half away from zero), or "unknown".
[[nodiscard]] std::string video_length(std::optional<double> song, bool card);

// The box's first line: "{file} · the whole song: the video is {m:ss} long"; for a video
// longer than the job makes, "{file} · " and the job's refusal (make::check_length), with
// `refused` set.
struct LengthLine {
    std::string text;
    bool refused = false;
};
[[nodiscard]] LengthLine length_line(const std::string& file, std::optional<double> song, bool card);

// The box's progress line: "Making your video of {file}… {percent}%{, left}".
[[nodiscard]] std::string making_line(const std::string& file, const Making& making);

// The file name the box shows for a MIDI path (empty when it has none).
[[nodiscard]] std::string file_name(const std::filesystem::path& path);

// The shown name of a theme: "Dark", "Warm", "Light".
[[nodiscard]] std::string_view theme_shown(draw::ThemeName theme);

// The picture file box's kind: title "Choose a picture", the "Pictures" filter, this
// box's own identity, and the start folder (the current picture's when it exists, else
// the Pictures folder in the home folder when it exists, else none).
[[nodiscard]] browse::Kind picture_kind(const std::optional<std::string>& picture);

}  // namespace rhombel::video::hand
