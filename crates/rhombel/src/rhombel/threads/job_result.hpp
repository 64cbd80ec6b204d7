#pragma once
// The one result of a background job, put once by its thread and taken once by the thread
// that started it (the live window's tick): engine builds, take writers, song renders.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace rhombel {

// `ended` is set when the job is over, with or without a result.
template <class T>
struct JobResult {
    std::mutex lock;
    std::optional<T> value;
    bool ended = false;

    void put(T v) {
        const std::lock_guard<std::mutex> held(lock);
        value = std::move(v);
        changed.notify_all();
    }
    void end() {
        const std::lock_guard<std::mutex> held(lock);
        ended = true;
        changed.notify_all();
    }
    // Blocks until the job has put its result or is over. Not for the job's own thread.
    void wait() {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return value.has_value() || ended; });
    }

    // What one look finds: `ended` once the result can be dropped (the job is over, or
    // its value is taken here); `value` the job's result, handed over once.
    struct Look {
        bool ended = false;
        std::optional<T> value;
    };
    // Takes the result when there is one. Never waits: while the job's thread holds the
    // lock, it finds nothing and the job counts as running.
    [[nodiscard]] Look look() {
        const std::unique_lock<std::mutex> held(lock, std::try_to_lock);
        if (!held.owns_lock()) return {};
        if (value) {
            Look found{true, std::move(value)};
            value.reset();
            return found;
        }
        return {ended, std::nullopt};
    }

private:
    std::condition_variable changed;
};

}  // namespace rhombel
