#pragma once
// The file-open and colour boxes. Each runs on a short thread of its own (zenity, or
// kdialog where zenity is missing, as a child process given an argument vector), so the
// window keeps drawing; its one answer arrives on a channel that the tick polls without
// waiting. A box is kept above the window that was in front when it was asked for.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::browse {

// What a file-open box shows.
struct Kind {
    std::optional<std::filesystem::path> folder;  // the folder the box opens in
    std::string client;                           // the box's identity (kept for the caller; zenity keeps no state)
    std::vector<std::pair<std::string, std::string>> filters;  // (name, "*.a;*.b"); the first is selected
    std::string title;
    std::vector<std::filesystem::path> places;  // zenity has no navigation pane to add them to
};

using Colour = std::array<std::uint8_t, 3>;  // red, green, blue
using FileAnswer = std::optional<std::filesystem::path>;
using ColourAnswer = std::optional<Colour>;

// An X11 window id; 0 for none.
using Window = std::uint32_t;

// The window a box is kept above. X11 lets a box be transient for any client's window,
// so another program's window serves as it is and no hidden window is made for it.
struct Owner {
    Window window = 0;  // 0: the box stands alone
    bool ours = false;  // one of this program's windows: the box is also modal to it
};

// The owner for window `w`: `w` itself while it is there, `ours` when it names this
// process as its own; none when w is 0, gone or there is no display. Any thread.
[[nodiscard]] Owner owner(Window w);

// The program that shows the boxes.
enum class Tool { zenity, kdialog };

// zenity when it is on PATH, else kdialog when it is, else none.
[[nodiscard]] std::optional<Tool> box_tool();
// What the user is told instead of a file box when box_tool() finds none.
inline constexpr std::string_view NO_BOX_TOOL =
    "zenity isn't installed (nor kdialog), so no file box can open. Install it: sudo apt install zenity";

// The box program's argument vector for a kind or a start colour, kept above `by`.
[[nodiscard]] std::vector<std::string> file_box_argv(Tool tool, const Kind& kind, const Owner& by = {});
[[nodiscard]] std::vector<std::string> colour_box_argv(Tool tool, const Colour& start, const Owner& by = {});

// Runs a file box kept above `by` to its end on the caller's thread: the chosen path, or
// none when it was cancelled, could not be shown (then the reason is written to the
// error stream) or `stop` closed it.
[[nodiscard]] FileAnswer ask(const Kind& kind, const Owner& by = {}, const std::stop_token& stop = {});
// Reads a colour answer: zenity's "rgb(r,g,b)" or "rgba(r,g,b,a)", kdialog's "#rrggbb".
[[nodiscard]] std::optional<Colour> parse_colour(const std::string& text);

// Starts the file box on a helper thread (threads/helpers.hpp; stop_helpers closes the
// box), kept above the window in front, and gives the receiver of its one answer at once.
[[nodiscard]] player::Receiver<FileAnswer> open_box(Kind kind);

// The highest-numbered song folder in `folder`: among the sub-folders whose whole name is
// an unsigned 32-bit decimal number (an optional leading "+"), the largest; of equals,
// the last listed. None when the folder cannot be read or none qualifies.
[[nodiscard]] std::optional<std::filesystem::path> newest_songs(const std::filesystem::path& folder);

// The MIDI box's kind for the kept folder and the loaded file (start folder, title,
// places, filters, client), with `documents` as the Documents folder and `cwd` as the
// working directory.
[[nodiscard]] Kind midi_kind(const std::optional<std::filesystem::path>& kept,
                             const std::optional<std::filesystem::path>& loaded,
                             const std::optional<std::filesystem::path>& documents,
                             const std::optional<std::filesystem::path>& cwd);

// The live program's MIDI box: `midi_kind` with the user's Documents folder and the
// working directory, given to `open_box`.
[[nodiscard]] player::Receiver<FileAnswer> midi_file(const std::optional<std::filesystem::path>& kept,
                                                     const std::optional<std::filesystem::path>& loaded);

// Starts the colour box on a helper thread (as open_box), kept above the window in front
// and starting from `start`, and gives the receiver of its one answer (none: cancelled).
[[nodiscard]] player::Receiver<ColourAnswer> colour(Colour start);

}  // namespace rhombel::browse
