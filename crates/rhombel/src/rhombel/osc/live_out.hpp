#pragma once
// The timed MIDI route: while the live application's MIDI output plays what comes in by
// OSC, the listener hands notes and controllers to a route thread that writes each to the
// MIDI output at the instant its bundle time asks for.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "rhombel/midiout/sink.hpp"

namespace rhombel::osc {

// One routed message: when it is due on the monotonic clock, and its 3 bytes.
struct Routed {
    std::chrono::steady_clock::time_point due;
    std::array<std::uint8_t, 3> bytes{};
};

// The route's queue between the listener and the route thread: fixed capacity (what does
// not fit is dropped and counted), closed when the route is removed.
class RouteQueue {
public:
    static constexpr std::size_t CAPACITY = 4096;

    // Queues one message; false when full or closed. Any thread; never waits.
    bool send(const Routed& r);
    // Closes the queue: the route thread sends its closing messages and ends.
    void close();

    // The route thread's side: waits until `deadline` (none: without a limit) for one
    // message; gives it, or none on a timeout; `closed` is set once the queue is closed
    // and empty.
    std::optional<Routed> receive(std::optional<std::chrono::steady_clock::time_point> deadline, bool& closed);

    [[nodiscard]] std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Routed> queue_;
    bool closed_ = false;
    std::uint64_t dropped_ = 0;
};

// Shared between the server handle (which installs and removes the route) and the
// listener (which sends on it).
struct LiveOut {
    std::mutex mutex;
    std::shared_ptr<RouteQueue> route;  // under `mutex`; none while no route is installed
    std::thread thread;                 // the route thread, under `mutex`
    std::atomic<bool> routing{false};   // true while a route is installed

    // Queues a message on the installed route; dropped when there is none. The listener.
    void send(std::chrono::steady_clock::time_point due, std::array<std::uint8_t, 3> bytes);
};

// Removes the current route (its thread says its sink's farewell, sustain-off and
// all-notes-off on each of the 16 channels, and ends; this waits for it) and, with a sink,
// installs a new route thread that owns it. The thread that owns the server handle.
void reroute(LiveOut& live_out, std::unique_ptr<midiout::Sink> sink);

// The route thread's body: sends each message at the first pass at or after its due
// instant (idle passes every 200 ms); when the queue closes, the sink's farewell, then
// it returns. Pending messages are dropped then.
void run_route(RouteQueue& queue, midiout::Sink& sink);

}  // namespace rhombel::osc
