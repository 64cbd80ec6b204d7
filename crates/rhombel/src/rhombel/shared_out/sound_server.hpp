#pragma once
// What the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) says
// about its default output: the shared mode's "default output device" and its mix format.
#include <cstdint>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel::shared_out {

struct DefaultOutput {
    std::string name;        // the device's description as the server shows it
    std::uint32_t rate = 0;  // the rate the server mixes that device at
    std::uint32_t channels = 0;
};

// Asks the sound server for its default output. "no audio output device" when no server
// answers or it has no default output; otherwise the server's own error text. Blocks for
// at most about two seconds; any thread but a real-time one.
[[nodiscard]] rhombel_core::Result<DefaultOutput> default_output();

}  // namespace rhombel::shared_out
