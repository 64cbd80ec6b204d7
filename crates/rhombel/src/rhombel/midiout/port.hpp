#pragma once
// A MIDI output connection that takes raw bytes. A port is also a Sink: one 3-byte
// message goes out through send_raw.
#include <array>
#include <cstdint>
#include <span>

#include "rhombel/midiout/sink.hpp"

namespace rhombel::midiout {

// One owner at a time; dropping it closes the port.
class Port : public Sink {
public:
    // Hands the bytes to the device: a message starting with 0xF0 goes out as system
    // exclusive, any other of one to three bytes as a short message (as long as its status
    // byte says); empty or longer messages fail. False when the device refused it. The
    // owner's thread; never throws.
    virtual bool send_raw(std::span<const std::uint8_t> bytes) noexcept = 0;
    bool send(std::array<std::uint8_t, 3> message) noexcept final { return send_raw(message); }
};

}  // namespace rhombel::midiout
