#pragma once
// A request to assign MIDI channels to the layer slots.
#include <cstdint>
#include <optional>
#include <vector>

#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::osc {

struct ChannelsAsk {
    // 0-based MIDI channels in order; none when no argument was given or one was not a
    // whole number 1..16.
    std::optional<std::vector<std::uint8_t>> channels;
    sys::linux::SocketAddress from;

    friend bool operator==(const ChannelsAsk&, const ChannelsAsk&) = default;
};

}  // namespace rhombel::osc
