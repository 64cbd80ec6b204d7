#pragma once
// A room request: the space's name as sent (the taker looks it up).
#include <string>

#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::osc {

struct SpaceAsk {
    std::string name;
    sys::linux::SocketAddress from;

    friend bool operator==(const SpaceAsk&, const SpaceAsk&) = default;
};

}  // namespace rhombel::osc
