#pragma once
// The compare screen's loop over a terminal, and the terminal it needs.
#include <chrono>
#include <optional>

#include "rhombel/compare/app.hpp"
#include "rhombel/compare/frame.hpp"
#include "rhombel/compare/input.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::compare {

// A full-screen terminal: its area, painting a frame over it, and the next event.
class Terminal {
public:
    virtual ~Terminal() = default;
    // The full area now (left and top 0, the terminal's width and height).
    [[nodiscard]] virtual Frame area() = 0;
    // Shows `frame` over the whole area. The error is the terminal's text.
    [[nodiscard]] virtual rhombel_core::Status paint(const Frame& frame) = 0;
    // The next event, waiting at most `wait`; none when nothing came.
    [[nodiscard]] virtual rhombel_core::Result<std::optional<Input>> next(std::chrono::milliseconds wait) = 0;
};

// Draws, loads a pending piece, waits up to 50 ms for an event and handles it, until
// the listener quits (success) or the terminal fails (its text). Main thread.
[[nodiscard]] rhombel_core::Status run_screen(Terminal& terminal, App& app);

}  // namespace rhombel::compare
