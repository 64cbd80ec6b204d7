#pragma once
// The timed event every live input hands to the player: when it sounds on the sample
// clock, on which MIDI channel, and what it is.
#include <cstdint>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::player {

struct TimedEvent {
    std::uint64_t time = 0;    // sample time: frames on the player's SampleClock
    std::uint8_t channel = 0;  // MIDI channel 0..15
    rhombel_core::midi::EventKind kind;

    friend constexpr bool operator==(const TimedEvent&, const TimedEvent&) = default;
};

}  // namespace rhombel::player
