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
    // Leaves the instrument silent as the connection closes: sustain off, then all notes
    // off, on each of the 16 channels, channel 0 first (32 messages). A connection that
    // shares its port with others leaves that to the last of them (farewell.hpp). The
    // owner's thread.
    virtual void farewell() noexcept {
        for (std::uint8_t ch = 0; ch < 16; ++ch) {
            (void)send({static_cast<std::uint8_t>(0xB0 + ch), 64, 0});
            (void)send({static_cast<std::uint8_t>(0xB0 + ch), 123, 0});
        }
    }
};

}  // namespace rhombel::midiout
