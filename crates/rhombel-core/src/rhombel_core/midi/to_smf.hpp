#pragma once
// The Standard MIDI File writer of recorded takes: one track of channel messages at 960
// ticks a second.
#include <cstdint>
#include <span>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel_core::midi {

// One event of the file: its absolute tick (960 a second), channel (low 4 bits used) and kind.
struct SmfEvent {
    std::uint32_t tick = 0;
    std::uint8_t channel = 0;
    EventKind kind;
};

// The bytes of a format 0 file: one track, 480 ticks per quarter note, a tempo of 500000
// microseconds per quarter note first, then one channel message per event with running
// status, and End of Track. Events are written in the given order; a tick below the one
// before counts as equal to it, and a gap wider than 28 bits is held to 0x0FFFFFFF.
// Note-on: key and velocity capped at 127, velocity 0 written as 1; note-off velocity 0;
// the pedals and brushes as controllers 64, 66, 67 and 85 (values capped at 127); all-off
// as controller 123 with 0. Any thread; allocates the result.
[[nodiscard]] std::vector<std::uint8_t> to_smf(std::span<const SmfEvent> events);

}  // namespace rhombel_core::midi
