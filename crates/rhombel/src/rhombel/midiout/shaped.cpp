/*
 * Filters messages on their way to a port: sounding note-ons take a mapped velocity, while
 * velocity 0, MIDI's other note-off, stays 0.
 */
#include "rhombel/midiout/shaped.hpp"

namespace rhombel::midiout {

bool Shaped::send(std::array<std::uint8_t, 3> message) noexcept {
    if ((message[0] & 0xF0) == 0x90 && message[2] != 0 && velocities->for_all.load(std::memory_order_relaxed) != 0)
        message[2] = velocities->apply(message[2]);
    return port->send_raw(message);
}

}  // namespace rhombel::midiout
