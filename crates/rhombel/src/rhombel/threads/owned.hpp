#pragma once
// A thread with one owner, which stops it and waits for it: dropping the handle, or
// moving another into it, sets the thread's stop flag and joins it. The thread's body
// polls the flag and returns soon after it is set.
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace rhombel {

class OwnedThread {
public:
    // No thread.
    OwnedThread() = default;
    // Owns `thread`, which ends once `stop` is set.
    OwnedThread(std::shared_ptr<std::atomic<bool>> stop, std::thread thread) noexcept
        : stop_(std::move(stop)), thread_(std::move(thread)) {}
    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&& other) noexcept {
        if (this != &other) {
            stop_and_join();
            stop_ = std::move(other.stop_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    ~OwnedThread() { stop_and_join(); }

    // Sets the stop flag and waits for the thread; nothing without one. The owner's
    // thread; blocks until the thread has returned.
    void stop_and_join() noexcept {
        if (!thread_.joinable()) return;
        stop_->store(true);
        thread_.join();
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

}  // namespace rhombel
