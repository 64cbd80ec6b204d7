#pragma once
// Raw MIDI channel messages into the event kinds that play the kit.
#include <cstdint>
#include <span>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::player {

// The kinds one raw message gives, in order (the channel nibble is not read): note-on and
// note-off for keys 21..108 (a note-on of velocity 0 is a note-off), the pedals of
// controllers 64, 66 and 67, brushes of controller 85 (and 0 for 121), and for
// controllers 120 and 123 a note-off of every key 21..108, the three pedals up and
// all-off. Everything else gives nothing. Any thread; allocates the list.
[[nodiscard]] std::vector<rhombel_core::midi::EventKind> parse_midi(std::span<const std::uint8_t> message);

}  // namespace rhombel::player
