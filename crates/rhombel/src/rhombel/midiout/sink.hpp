#pragma once
// Where one 3-byte MIDI message goes: a MIDI output port, or anything that stands for one.
#include <array>
#include <cstdint>

namespace rhombel::midiout {

// One owner at a time; released (and the port closed) when dropped.
class Sink {
public:
    virtual ~Sink() = default;
    // Sends one 3-byte message; false when the device refused it. The owner's thread.
    virtual bool send(std::array<std::uint8_t, 3> message) noexcept = 0;
};

}  // namespace rhombel::midiout
