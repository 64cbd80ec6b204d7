/*
 * Carries timed MIDI messages from the listener to a route thread and writes them to a sink once
 * they are due. LiveOut::send() puts a message on the bounded queue, run_route() moves it to a
 * pending list and sends what has come due, and reroute() replaces the queue and its thread.
 * Closing the queue is what ends the thread's loop.
 */
#include "rhombel/osc/live_out.hpp"

#include <vector>

#include "rhombel/sys/linux/thread_priority.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::osc {

using Clock = std::chrono::steady_clock;

bool RouteQueue::send(const Routed& r) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (queue_.size() >= CAPACITY) {
            ++dropped_;
            return false;
        }
        queue_.push_back(r);
    }
    wake_.notify_one();
    return true;
}

void RouteQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
}

std::optional<Routed> RouteQueue::receive(std::optional<Clock::time_point> deadline, bool& closed) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return closed_ || !queue_.empty(); };
    if (deadline) {
        wake_.wait_until(lock, *deadline, ready);
    } else {
        wake_.wait(lock, ready);
    }
    // Tested before the close, so messages queued earlier are still handed out, and `closed` is
    // reported only when none is left.
    if (!queue_.empty()) {
        Routed r = queue_.front();
        queue_.pop_front();
        return r;
    }
    closed = closed_;
    return std::nullopt;
}

std::uint64_t RouteQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void LiveOut::send(Clock::time_point due, std::array<std::uint8_t, 3> bytes) {
    std::lock_guard lock(mutex);
    if (route) (void)route->send({due, bytes});
}

void run_route(RouteQueue& queue, midiout::Sink& sink) {
    std::vector<Routed> pending;
    pending.reserve(RouteQueue::CAPACITY);
    for (;;) {
        std::optional<Clock::time_point> deadline;
        if (pending.empty()) {
            deadline = Clock::now() + std::chrono::milliseconds(200);
        } else {
            Clock::time_point earliest = pending.front().due;
            // The nearest due time limits the wait: with messages due in 30 and 10 ms, the thread
            // sleeps 10 ms at most, or less if a new one arrives.
            for (const auto& p : pending) earliest = std::min(earliest, p.due);
            deadline = earliest;
        }
        bool closed = false;
        if (auto r = queue.receive(deadline, closed)) {
            // The pending list holds at most the queue's capacity; beyond it a message is dropped.
            if (pending.size() < RouteQueue::CAPACITY) pending.push_back(*r);
        } else if (closed) {
            sink.farewell();
            return;
        }
        const auto now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].due <= now) {
                (void)sink.send(pending[i].bytes);
            } else {
                // Closes the gaps in place and keeps the order of arrival: of A (due), B (later)
                // and C (due), A and C are sent, B moves to index 0 and `kept` ends as 1.
                pending[kept++] = pending[i];
            }
        }
        pending.resize(kept);
    }
}

void reroute(LiveOut& live_out, std::unique_ptr<midiout::Sink> sink) {
    // Cleared first, so that the listener turns to the player while the old route shuts down.
    live_out.routing.store(false);
    std::thread old;
    {
        std::lock_guard lock(live_out.mutex);
        if (live_out.route) live_out.route->close();
        live_out.route.reset();
        old = std::move(live_out.thread);
    }
    // Joined outside the lock, which LiveOut::send() also takes; otherwise the listener could be
    // held up until the farewell is sent.
    if (old.joinable()) old.join();
    if (!sink) return;
    auto queue = std::make_shared<RouteQueue>();
    std::thread t([queue, sink = std::move(sink)] {
        guarded("osc route", [&] {
            sys::linux::raise_highest();
            run_route(*queue, *sink);
        });
    });
    {
        std::lock_guard lock(live_out.mutex);
        live_out.route = std::move(queue);
        live_out.thread = std::move(t);
    }
    // Set last: before the queue is in place, send() would drop what the listener routes.
    live_out.routing.store(true);
}

}  // namespace rhombel::osc
