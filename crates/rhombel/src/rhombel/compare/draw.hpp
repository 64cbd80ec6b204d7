#pragma once
// One frame of the compare screen.
#include "rhombel/compare/app.hpp"
#include "rhombel/compare/frame.hpp"

namespace rhombel::compare {

// Fills `frame.lines` (its area set by the caller) from `app` and records `app.hits` and
// `app.timeline`. Main thread; allocates the lines.
void draw_screen(Frame& frame, App& app);

// The number of characters (code points) of UTF-8 text.
[[nodiscard]] std::size_t char_count(std::string_view text) noexcept;

}  // namespace rhombel::compare
