#pragma once
// The terminal in raw mode, for a program that waits for any single key: keys arrive one
// by one without Enter, and Ctrl+C arrives as a key instead of a signal.
#include <termios.h>

#include <chrono>

#include "rhombel_core/result.hpp"

namespace rhombel::sys::linux {

class RawTerminal {
public:
    // Raw mode on the standard input when it is a terminal, else on the controlling
    // terminal; the error is the system's text ("No such device or address" without one).
    [[nodiscard]] static rhombel_core::Result<RawTerminal> enter();
    RawTerminal(RawTerminal&& other) noexcept;
    RawTerminal& operator=(RawTerminal&&) = delete;
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    // Puts the terminal back as it was (a failure is ignored).
    ~RawTerminal();

    // Waits up to `wait` for input and reads what came: true when a key was pressed.
    // A failing wait or read counts as nothing, and so does the end of the input: a
    // terminal hung up, or a lone ^D as the first input, which is what `script` types when
    // its own standard input ends (a NUL when it came before raw mode). Once the input has
    // ended it only waits.
    [[nodiscard]] bool key(std::chrono::milliseconds wait);

private:
    RawTerminal() = default;
    int fd_ = -1;
    bool own_fd_ = false;
    bool heard_ = false;  // input has come
    bool ended_ = false;  // the terminal hung up
    termios saved_{};     // the terminal's settings before raw mode
};

}  // namespace rhombel::sys::linux
