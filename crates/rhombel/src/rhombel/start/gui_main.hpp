#pragma once
// The desktop program's start: the product record, the home folder, the command line,
// the application object and the window, and the messages a program without a terminal
// shows in boxes. The main thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rhombel {

// The whole run of the desktop program with its arguments (the program's path first);
// the exit code: 0 after the window closed normally or the help or the version was
// printed, 2 after any failure to start. The help and the version go to the standard
// output, never to a box; a refused command line goes to the error stream (when there is
// no terminal, in a box too, which closes itself after a minute). Helpers still running
// when the window has closed (a file or colour box) are stopped before it returns.
[[nodiscard]] std::uint8_t gui_main(const std::vector<std::string>& args);

// Text for a message box that is `columns` characters wide and `rows` lines high at most:
// longer lines are broken between words, an option's description going on under its
// start; lines beyond the last row give way to a note that the whole text is printed
// with --help. Ends every line with a line break.
[[nodiscard]] std::string box_text(std::string_view text, int columns, int rows);

// Writes the text to the error stream, then shows title and text in a message box with
// one OK button (the box program's) and waits until it is closed, or at most `timeout`
// (no box where there is no display). The box goes when the process ends, however it
// ends. Any thread; blocks only the calling one.
void say(std::string_view title, std::string_view text, std::optional<std::chrono::seconds> timeout = std::nullopt);

// What a failure that escaped a thread shows: title "{product} stopped", text "panicked
// at {place}" (the thread's name), then ":" and a line break and the failure's text when
// there is one. Shown with `say`; the caller decides what becomes of the thread.
void windowed(std::string_view what, std::string_view place);

// The panic message `windowed` shows: (title, text).
[[nodiscard]] std::pair<std::string, std::string> panic_message(std::string_view what, std::string_view place);

}  // namespace rhombel
