#include "rhombel/midiout/sender.hpp"

#include <chrono>
#include <utility>

#include "rhombel/sys/linux/thread_priority.hpp"

namespace rhombel::midiout {

Sender Sender::start(Song song, std::unique_ptr<Sink> sink, Position position, std::optional<double> begins) {
    Sender s;
    s.stop = std::make_shared<std::atomic<bool>>(false);
    s.thread_ = std::thread([follower = Follower(std::move(song), std::move(sink)), position = std::move(position),
                             stop = s.stop, begins]() mutable {
        sys::linux::raise_highest();
        const auto t0 = std::chrono::steady_clock::now();
        if (begins) {
            // The position has run with wall time since it was `begins`: the run began
            // that long before this reading.
            if (const auto p = position(); p && *p >= *begins) follower.began(*begins, *begins - *p);
        }
        while (!stop->load()) {
            const auto p = position();
            follower.step(p, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        follower.silence();
        follower.sink.reset();
    });
    return s;
}

Sender& Sender::operator=(Sender&& other) noexcept {
    if (this != &other) {
        release();
        stop = std::move(other.stop);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Sender::~Sender() { release(); }

void Sender::release() noexcept {
    if (thread_.joinable()) {
        stop->store(true);
        thread_.join();
    }
}

Position follow(std::shared_ptr<std::atomic<bool>> flag, const player::Transport& transport) {
    // The transport is done the moment its clock reaches the last event, which may be
    // before the follower's step has sent it: the position runs on a little past the end.
    const double end = (transport.duration + 0.1) * transport.clock->rate;
    return [flag = std::move(flag), cells = transport.cells, clock = transport.clock, end]() -> std::optional<double> {
        if (!flag->load() || cells->seek.load() != -1) return std::nullopt;
        const auto d = static_cast<std::int64_t>(clock->now()) - static_cast<std::int64_t>(cells->start.load());
        if (d < cells->floor.load() || cells->stop.load()) return std::nullopt;
        if (cells->done.load() && static_cast<double>(d) > end) return std::nullopt;
        return static_cast<double>(d) / clock->rate;
    };
}

}  // namespace rhombel::midiout
