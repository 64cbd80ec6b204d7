#pragma once
// A request queue of fixed capacity between the OSC listener and the thread that takes
// the requests: what does not fit is dropped and counted, so a flood of requests never
// grows memory and the listener never waits for the taker.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace rhombel::osc {

template <class T>
class Inbox {
public:
    explicit Inbox(std::size_t capacity) : capacity_(capacity) {}

    // Queues `value`; false (and the value dropped and counted) when the inbox is full.
    // Any thread; holds the lock for one append.
    bool send(T value) {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= capacity_) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        queue_.push_back(std::move(value));
        return true;
    }

    // The oldest waiting value, or none; never waits for a sender. Any thread.
    [[nodiscard]] std::optional<T> take() {
        std::lock_guard lock(mutex_);
        // Moved once, straight into the optional that is returned.
        std::optional<T> value;
        if (!queue_.empty()) {
            value.emplace(std::move(queue_.front()));
            queue_.pop_front();
        }
        return value;
    }

    // Values dropped because the inbox was full.
    [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

private:
    std::mutex mutex_;
    std::deque<T> queue_;
    const std::size_t capacity_;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace rhombel::osc
