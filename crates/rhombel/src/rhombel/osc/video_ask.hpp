#pragma once
// A video request for the live application: make a video (with the message's arguments)
// or cancel the running one.
#include <vector>

#include "rhombel/osc/arg.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::osc {

struct VideoAsk {
    std::vector<Arg> args;  // "/qv/make_video"'s arguments as sent; empty for a cancel
    sys::linux::SocketAddress from;
    bool cancel = false;  // true for "/qv/cancel_video"

    friend bool operator==(const VideoAsk&, const VideoAsk&) = default;
};

}  // namespace rhombel::osc
