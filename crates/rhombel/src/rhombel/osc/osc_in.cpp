#include "rhombel/osc/osc_in.hpp"

#include "rhombel/osc/codec.hpp"

namespace rhombel::osc {

// Defined with the listener; only its socket and wake-up are used here.
struct ServerState;
void wake_reports(ServerState& state);
const sys::linux::UdpSocket& listener_socket(const ServerState& state);

OscIn::~OscIn() {
    if (!stop) return;  // moved from
    route(nullptr);
    stop->store(true);
    // "/qv/stop" from a fresh socket wakes the listener's receive; when it cannot be
    // sent, shutting the socket down does.
    auto waker = sys::linux::UdpSocket::bind_loopback(0);
    if (!waker || !waker->send_to(encode("/qv/stop", {}), sys::linux::SocketAddress::loopback(port))) {
        listener_socket(*state).shutdown();
    }
    if (listener && listener->joinable()) listener->join();
    wake_reports(*state);
    if (report && report->joinable()) report->join();
}

void OscIn::route(std::unique_ptr<midiout::Sink> sink) { reroute(*live_out, std::move(sink)); }

std::uint64_t OscIn::dropped() const {
    std::uint64_t n = videos->dropped() + renders->dropped() + channel_asks->dropped() + levels->dropped() +
                      presets->dropped() + spaces->dropped() + pictures->dropped();
    std::lock_guard lock(live_out->mutex);
    if (live_out->route) n += live_out->route->dropped();
    return n;
}

}  // namespace rhombel::osc
