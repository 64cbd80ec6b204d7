#pragma once
// The owner of the application's background threads: each thread is joined by the
// time the owner is dropped, and threads that have finished are joined as they are
// found. GUI thread only.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace rhombel::live {

class Workers {
public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Joins every thread still running (blocks until they end).
    ~Workers();

    // Runs `job` on a new thread. A thread the system refuses aborts.
    void start(std::function<void()> job);
    // Joins the threads that have ended; never waits for a running one.
    void reap();
    // Threads started and not yet joined.
    [[nodiscard]] std::size_t count() const noexcept { return threads_.size(); }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Entry> threads_;
};

}  // namespace rhombel::live
