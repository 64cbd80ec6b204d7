#pragma once
// The render thread's wake-up: the output signals it after every pull, and the render
// thread waits on it for at most a bounded time, so a lost signal costs one short wait.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rhombel::player {

class Wake {
public:
    // Wakes one waiter. Any thread; never blocks, never allocates.
    void signal() noexcept { cv_.notify_one(); }
    // Waits for a signal or the time-out, whichever comes first (or returns spuriously).
    void wait_for(std::chrono::nanoseconds limit) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace rhombel::player
