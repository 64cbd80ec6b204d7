#include "rhombel_core/stream/layers/block_threads.hpp"

#include <exception>
#include <utility>

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/sound_thread_start.hpp"

namespace rhombel_core::stream::layers {

BlockThreads::~BlockThreads() {
    stop_.store(true, std::memory_order_release);
    for (auto& w : workers_) w->go.release();
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

void BlockThreads::serve(Worker& me, std::size_t index) noexcept {
    run_sound_thread_start();
    for (;;) {
        me.go.acquire();
        if (stop_.load(std::memory_order_acquire)) return;
        call_(context_, index + 1);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}

void BlockThreads::start(std::size_t count) {
    while (workers_.size() < count) {
        try {
            auto worker = std::make_unique<Worker>();
            Worker* w = worker.get();
            const std::size_t index = workers_.size();
            workers_.reserve(index + 1);
            w->thread = std::thread([this, w, index] { serve(*w, index); });
            workers_.push_back(std::move(worker));
        } catch (const std::exception&) {
            abort_with("the layers' threads");
        }
    }
}

void BlockThreads::run(std::size_t count, void* context, void (*call)(void*, std::size_t) noexcept) noexcept {
    if (count == 0) return;
    const std::size_t extra = count - 1;
    // Only when the owner did not prepare enough threads; start aborts on failure, so
    // nothing leaves this noexcept function.
    if (workers_.size() < extra) start(extra);
    context_ = context;
    call_ = call;
    pending_.store(extra, std::memory_order_release);
    for (std::size_t i = 0; i < extra; ++i) workers_[i]->go.release();
    call(context, 0);
    for (std::size_t left = pending_.load(std::memory_order_acquire); left != 0;
         left = pending_.load(std::memory_order_acquire))
        pending_.wait(left, std::memory_order_acquire);
}

}  // namespace rhombel_core::stream::layers
