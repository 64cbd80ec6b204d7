#pragma once
// The keyboard's velocity curve laid over a song before an offline render.
#include <span>

#include "rhombel/touch/touch.hpp"
#include "rhombel_core/midi/parse.hpp"

namespace rhombel::render {

// When `touch` shapes every note (all_notes), each note-on of velocity 1..127 gets the
// curve's velocity between its softest and loudest (1..127); note-ons of velocity 0 and
// every other event stay. Without all_notes nothing changes. Any thread; allocates nothing.
void shape_velocities(std::span<rhombel_core::midi::Timed> events, const touch::Touch& touch) noexcept;

}  // namespace rhombel::render
