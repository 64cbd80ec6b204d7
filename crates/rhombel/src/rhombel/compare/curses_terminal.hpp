#pragma once
// The compare screen's terminal on ncursesw: raw mode, the alternate screen, mouse
// reporting with drags, keys, and painting styled frames; the terminal is given back as
// it was on every way out (return, error, fatal signal, uncaught exception).
#include <memory>

#include "rhombel/compare/screen.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::compare {

class CursesTerminal final : public compare::Terminal {
public:
    // Switches the terminal of the standard input and output to raw mode, enters the
    // alternate screen and turns mouse reporting on. Fails with the system's error text
    // (or the terminal library's), having undone what it did. One at a time; main thread.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<CursesTerminal>> open();
    // Restores the terminal if `restore` was not called.
    ~CursesTerminal() override;

    [[nodiscard]] compare::Frame area() override;
    [[nodiscard]] rhombel_core::Status paint(const compare::Frame& frame) override;
    [[nodiscard]] rhombel_core::Result<std::optional<compare::Input>> next(std::chrono::milliseconds wait) override;

    // Leaves raw mode, turns mouse reporting off, leaves the alternate screen and flushes;
    // returns the first failure of the last steps. Later calls do nothing.
    rhombel_core::Status restore();

private:
    CursesTerminal() = default;
    compare::Input escape();
    struct State;
    std::unique_ptr<State> state_;
};

// Installs, until the process ends, handlers for the fatal signals and std::terminate
// that give the terminal back as it was before `open` (while one is open) and then do what
// was done before them (re-raise, or call the previous terminate handler).
void install_restoring_hooks();

}  // namespace rhombel::compare
