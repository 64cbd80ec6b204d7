#pragma once
// A preset request: list the presets, or choose one for a layer slot.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "rhombel/osc/arg.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::osc {

struct PresetAsk {
    enum class Kind : std::uint8_t { List, Set };
    Kind kind = Kind::List;
    std::string name;          // Set: the preset's name, as sent
    std::int32_t channel = 0;  // the MIDI channel 1..16 that picks the layer slot; 0 when not given
    bool force = false;        // Set only
    sys::linux::SocketAddress from;

    // Sends one message to the asker from a fresh socket; a failure loses it silently.
    // Any thread.
    void answer(std::string_view address, std::span<const Arg> args) const;

    friend bool operator==(const PresetAsk&, const PresetAsk&) = default;
};

}  // namespace rhombel::osc
