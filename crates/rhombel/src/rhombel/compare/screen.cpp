/*
 * Runs the compare screen as one loop on the calling thread, alternating between painting the
 * app's state and feeding it one event.
 */
#include "rhombel/compare/screen.hpp"

#include "rhombel/compare/draw.hpp"

namespace rhombel::compare {

rhombel_core::Status run_screen(Terminal& terminal, App& app) {
    for (;;) {
        if (app.quit) return {};
        Frame frame = terminal.area();
        draw_screen(frame, app);
        if (auto painted = terminal.paint(frame); !painted) return painted;
        // Comes after the paint, so the latest frame is on the terminal while a piece loads.
        app.load_pending();
        auto event = terminal.next(std::chrono::milliseconds(50));
        if (!event) return rhombel_core::fail_text(event.error());
        if (*event) app.handle(**event);
    }
}

}  // namespace rhombel::compare
