#pragma once
// MIDI thru: the out port live input and the key-take player play through.
#include <memory>
#include <mutex>

#include "rhombel/midiout/port.hpp"

namespace rhombel::midiout {

// MIDI thru, shared by the application, the input callback and the key-take player.
// Take `lock` for every use of the fields; it comes before the key take's lock.
struct ThruPort {
    std::mutex lock;
    // The connection thru plays through; empty while thru is off.
    std::unique_ptr<Port> port;
    // Whether live input goes out through `port` (clear when the out port is the input's
    // own device); the on-screen keyboard and the take player use `port` regardless.
    bool pass_input = false;
};

}  // namespace rhombel::midiout
