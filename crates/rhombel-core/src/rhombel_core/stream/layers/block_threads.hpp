#pragma once
// The threads on which a layer mixer renders whole blocks: one per extra engine,
// started when the mixer installs the engines (or, failing that, the first time a
// block needs it) and kept until the mixer goes, so that a render starts a handful of
// threads rather than one per block per layer. Each runs the sound-thread hook when it
// starts. Unnamed, with the default stack size.
#include <atomic>
#include <cstddef>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace rhombel_core::stream::layers {

class BlockThreads {
public:
    BlockThreads() = default;
    // Stops and joins every thread. The owner's thread.
    ~BlockThreads();
    BlockThreads(const BlockThreads&) = delete;
    BlockThreads& operator=(const BlockThreads&) = delete;

    // Runs job(i) for i in 1..count-1 each on a thread of its own and job(0) on the
    // calling thread; returns when all have finished. Starts missing threads (failing
    // to start one is fatal); with enough threads it takes no lock and allocates
    // nothing.
    template <class Job>
    void run(std::size_t count, Job& job) noexcept {
        run(count, &job, [](void* c, std::size_t i) noexcept { (*static_cast<Job*>(c))(i); });
    }

    // Starts threads until there are `count` (failing to start one is fatal). The
    // owner's thread; allocates and starts threads, so not for the render path.
    void start(std::size_t count);

    // Threads started so far.
    [[nodiscard]] std::size_t size() const noexcept { return workers_.size(); }

private:
    struct Worker {
        std::binary_semaphore go{0};
        std::thread thread;
    };

    void run(std::size_t count, void* context, void (*call)(void*, std::size_t) noexcept) noexcept;
    void serve(Worker& me, std::size_t index) noexcept;

    std::vector<std::unique_ptr<Worker>> workers_;
    void* context_ = nullptr;
    void (*call_)(void*, std::size_t) noexcept = nullptr;
    std::atomic<std::size_t> pending_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace rhombel_core::stream::layers
