#include "rhombel/midiout/sender.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include "rhombel/sys/linux/thread_priority.hpp"

namespace rhombel::midiout {

Sender Sender::start(Song song, std::unique_ptr<Sink> sink, Position position, std::optional<double> begins) {
    // The position has run with wall time since it was `begins`: its first reading is the
    // first of a run that began there.
    return start(std::move(song), std::move(sink),
                 Readings([position = std::move(position), begins]() mutable -> std::optional<Reading> {
                     const std::optional<double> began = std::exchange(begins, std::nullopt);
                     const std::optional<double> p = position();
                     if (!p) return std::nullopt;
                     return Reading{*p, began};
                 }));
}

Sender Sender::start(Song song, std::unique_ptr<Sink> sink, Readings readings) {
    Sender s;
    s.stop = std::make_shared<std::atomic<bool>>(false);
    s.next = std::make_shared<std::atomic<std::size_t>>(0);
    auto run = [follower = Follower(std::move(song), std::move(sink)), readings = std::move(readings), stop = s.stop,
                next = s.next]() mutable {
        sys::linux::raise_highest();
        const auto t0 = std::chrono::steady_clock::now();
        while (!stop->load()) {
            const auto r = readings();
            follower.take(r, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (follower.sent) next->store(*follower.sent, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        follower.silence();
        follower.sink.reset();
    };
    s.thread_ = OwnedThread(s.stop, std::thread(std::move(run)));
    return s;
}

Readings follow(std::shared_ptr<std::atomic<bool>> flag, const player::Transport& transport, bool whole_run) {
    // The transport is done the moment its clock reaches the last event, which may be
    // before the follower's step has sent it: the position runs on a little past the end.
    const double end = (transport.duration + 0.1) * transport.clock->rate;
    // A run is known by its start; one already sounding now began before this follower.
    std::optional<std::uint64_t> seen;
    {
        const player::Transport::Cells& c = *transport.cells;
        const std::uint64_t start = c.start.load();
        const auto d = static_cast<std::int64_t>(transport.clock->now()) - static_cast<std::int64_t>(start);
        if (!whole_run && c.seek.load() == -1 && d >= c.floor.load()) seen = start;
    }
    return [flag = std::move(flag), cells = transport.cells, clock = transport.clock, end,
            seen]() mutable -> std::optional<Reading> {
        if (!flag->load() || cells->seek.load() != -1) return std::nullopt;
        const std::uint64_t start = cells->start.load();
        const std::int64_t floor = cells->floor.load();
        const auto d = static_cast<std::int64_t>(clock->now()) - static_cast<std::int64_t>(start);
        if (d < floor || cells->stop.load()) return std::nullopt;
        if (cells->done.load() && static_cast<double>(d) > end) return std::nullopt;
        Reading r{static_cast<double>(d) / clock->rate, std::nullopt};
        if (seen != start) {
            // The run's first reading: it began at the seek target, when the clock reached it.
            seen = start;
            r.began = static_cast<double>(floor) / clock->rate;
        }
        return r;
    };
}

}  // namespace rhombel::midiout
