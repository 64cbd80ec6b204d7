#pragma once
// A process-wide value that is set at most once and then never changes or goes away:
// empty until its owner sets it (or the first user builds it), readable from any
// thread without a lock.
#include <atomic>
#include <utility>

namespace rhombel_core {

template <class T>
class SetOnce {
public:
    constexpr SetOnce() noexcept = default;
    SetOnce(const SetOnce&) = delete;
    SetOnce& operator=(const SetOnce&) = delete;

    // The value, or null while it is not (completely) set. Any thread; wait-free.
    [[nodiscard]] const T* get() const noexcept { return value_.load(std::memory_order_acquire); }
    [[nodiscard]] T* get() noexcept { return value_.load(std::memory_order_acquire); }

    // Sets the value; false (and the value is dropped) when it was set or is being
    // built. Any thread; allocates.
    bool set(T value) {
        int expected = EMPTY;
        if (!state_.compare_exchange_strong(expected, BUILDING, std::memory_order_acq_rel)) return false;
        publish(new T(std::move(value)));
        return true;
    }

    // The value, built by `make()` (which returns a T) when nobody has set it yet. When
    // several threads ask at once, one builds and the others wait for it.
    template <class Make>
    T& get_or_init(Make&& make) {
        if (T* v = get()) return *v;
        int expected = EMPTY;
        if (state_.compare_exchange_strong(expected, BUILDING, std::memory_order_acq_rel)) {
            publish(new T(std::forward<Make>(make)()));
        } else {
            while (state_.load(std::memory_order_acquire) != READY) state_.wait(BUILDING, std::memory_order_acquire);
        }
        return *get();
    }

private:
    static constexpr int EMPTY = 0, BUILDING = 1, READY = 2;

    void publish(T* v) noexcept {
        // Kept for the life of the process: the pointer stays reachable, nothing frees it.
        value_.store(v, std::memory_order_release);
        state_.store(READY, std::memory_order_release);
        state_.notify_all();
    }

    std::atomic<T*> value_{nullptr};
    std::atomic<int> state_{EMPTY};
};

}  // namespace rhombel_core
