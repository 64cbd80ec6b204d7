#pragma once
// Where the render thread leaves what it no longer needs (retired engines, rooms,
// spent closures): a single-producer ring of owned objects that a non-real-time
// thread frees. Handing an object over takes no lock and allocates nothing.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <boost/lockfree/spsc_queue.hpp>

namespace rhombel_core::stream {

class Disposal {
public:
    // `capacity` objects can wait at once. With a positive `period` the disposal frees
    // what arrived on a collector thread of its own, waking once per period; with a zero
    // period its owner calls collect(). Allocates; not for the render thread.
    explicit Disposal(std::size_t capacity = 4096, std::chrono::milliseconds period = std::chrono::milliseconds(20));
    Disposal(const Disposal&) = delete;
    Disposal& operator=(const Disposal&) = delete;
    // Stops the collector and frees whatever is still waiting.
    ~Disposal();

    // Hands an object over for freeing elsewhere. One producer thread at a time (the
    // render thread); no lock, no allocation. When the ring is full the object is freed
    // here, which only happens when nobody collects.
    template <class T>
    void give(std::unique_ptr<T> object) noexcept {
        if (!object) return;
        const Item item{object.get(), [](void* p) noexcept { delete static_cast<T*>(p); }};
        if (ring_.push(item)) (void)object.release();
    }

    // Frees everything handed over so far; returns how many objects that was. The one
    // consumer thread (the collector, or the owner when there is none).
    std::size_t collect() noexcept;

private:
    struct Item {
        void* object = nullptr;
        void (*destroy)(void*) noexcept = nullptr;
    };

    boost::lockfree::spsc_queue<Item> ring_;
    std::mutex mutex_;  // the collector's sleep only; never taken by give
    std::condition_variable_any wake_;
    std::jthread collector_;
};

}  // namespace rhombel_core::stream
