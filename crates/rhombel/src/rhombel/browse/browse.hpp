#pragma once
// The file-open, colour and message boxes. They are shown by the box program (rhombel-box,
// on GTK 3), started as a child process with an argument vector, which ends when this
// process ends however it ends. A file or colour box runs on a short thread of its own, so
// the window keeps drawing; its one answer arrives on a channel that the tick polls
// without waiting. A box is kept above the window that was in front when it was asked
// for, and asking for it again while it is open brings it to the front.
#include <array>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/player/base/channel.hpp"
#include "rhombel/sys/linux/child_process.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::browse {

// What a file-open box shows.
struct Kind {
    std::optional<std::filesystem::path> folder;  // the folder the box opens in
    std::string client;                           // the box's identity (kept for the caller; the box keeps no state)
    // (name, "*.a;*.b"), the patterns matched in any letter case; the first is selected
    std::vector<std::pair<std::string, std::string>> filters;
    std::string title;
    std::vector<std::filesystem::path> places;  // folders offered in the box's side pane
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

// Where the box program is looked for, set by a program that keeps it elsewhere (the
// plug-in: beside its library in the bundle; the tests: the build's). Any thread; at
// start, before a box is asked for.
void set_box_program(std::filesystem::path program);

// The box program: the one set, else rhombel-box beside the running program, else in
// its install's libexec/rhombel; none when it is not an executable file there. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> box_program();

// What the user is told instead of a box when box_program() finds none.
inline constexpr std::string_view NO_BOX_PROGRAM =
    "The box program rhombel-box isn't installed beside Rhombel, so no file box can open. Reinstall Rhombel.";

// The box program's argument vector for a file box of `kind`, a colour box starting from
// `start` (titled "Color") or a message box closing itself after `timeout` (none: only on
// OK), each kept above `by` and ending with this process.
[[nodiscard]] std::vector<std::string> file_box_argv(const std::filesystem::path& program, const Kind& kind,
                                                     const Owner& by = {});
[[nodiscard]] std::vector<std::string> colour_box_argv(const std::filesystem::path& program, const Colour& start,
                                                       const Owner& by = {});
[[nodiscard]] std::vector<std::string> message_box_argv(const std::filesystem::path& program, std::string_view title,
                                                        std::string_view text,
                                                        std::optional<std::chrono::seconds> timeout);

// A box that was asked for: the receiver of its one answer, and its program while it
// runs, which `raise` brings to the front. The GUI thread.
template <class Answer>
class Asked {
public:
    Asked() = default;
    Asked(player::Receiver<Answer> answer, std::shared_ptr<sys::linux::RunningChild> shown = nullptr)
        : answer_(std::move(answer)), shown_(std::move(shown)) {}

    // The answer without waiting, once it has come.
    std::optional<Answer> try_recv() { return answer_.try_recv(); }
    // Brings the box to the front: shown again when it was minimized, above every other
    // window, with the keyboard. Does nothing once it has closed. Never blocks.
    void raise() const {
        if (shown_) (void)shown_->signal(SIGUSR1);
    }

private:
    player::Receiver<Answer> answer_;
    std::shared_ptr<sys::linux::RunningChild> shown_;
};

// Runs a file box kept above `by` to its end on the caller's thread: the chosen path, or
// none when it was cancelled, could not be shown (then the reason is written to the
// error stream) or `stop` closed it. `shown` names the box's program while it runs.
[[nodiscard]] FileAnswer ask(const Kind& kind, const Owner& by = {}, const std::stop_token& stop = {},
                             sys::linux::RunningChild* shown = nullptr);
// Reads a colour answer "#rrggbb" (either case).
[[nodiscard]] std::optional<Colour> parse_colour(const std::string& text);

// Starts the file box on a helper thread (threads/helpers.hpp; stop_helpers closes the
// box), kept above the window in front, and gives what was asked at once.
[[nodiscard]] Asked<FileAnswer> open_box(Kind kind);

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
[[nodiscard]] Asked<FileAnswer> midi_file(const std::optional<std::filesystem::path>& kept,
                                          const std::optional<std::filesystem::path>& loaded);

// Starts the colour box on a helper thread (as open_box), kept above the window in front
// and starting from `start`, and gives what was asked (its answer none: cancelled).
[[nodiscard]] Asked<ColourAnswer> colour(Colour start);

// Shows `text` under `title` in a message box with one OK button, owned by no window, and
// waits on the caller's thread until it is closed, or, with a `timeout`, at most that
// long (the box then closes itself). Fails when there is no box program or the box could
// not be shown. Any thread; blocks the calling one.
[[nodiscard]] rhombel_core::Status message(std::string_view title, std::string_view text,
                                           std::optional<std::chrono::seconds> timeout = std::nullopt);

}  // namespace rhombel::browse
