#include "rhombel_core/stream/layers/layer_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/sound_thread_start.hpp"

// The pool's library is not built for ThreadSanitizer, which therefore cannot see the
// handovers it makes; under the sanitizer the same handovers are announced to it.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define RHOMBEL_HANDOVER_RELEASE(p) __tsan_release(p)
#define RHOMBEL_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define RHOMBEL_HANDOVER_RELEASE(p) ((void)(p))
#define RHOMBEL_HANDOVER_ACQUIRE(p) ((void)(p))
#endif

namespace rhombel_core::stream::layers {
namespace {

// Addresses the sanitizer announcements above synchronise on.
char handover_in = 0;
char handover_out = 0;

// Threads that may render in the arena at once without being its workers: the
// render threads of several mixers that use the pool at the same time.
constexpr int CALLERS = 4;

// How long start() waits for the workers to come up.
constexpr std::chrono::seconds START_WAIT{2};

// Pools are numbered from 1 in the order they are built; a thread remembers the
// number of the pool it was last named for, so that each worker is named and runs the
// hook once, when it first works for a pool.
std::atomic<std::uint64_t> pools_built{0};
thread_local std::uint64_t named_for = 0;

}  // namespace

struct LayerPool::Impl {
    // Names each worker thread the first time it enters the arena and runs the hook.
    class Starter final : public tbb::task_scheduler_observer {
    public:
        Starter(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena), pool_(pools_built.fetch_add(1) + 1) {
            observe(true);
        }
        ~Starter() override { observe(false); }
        void on_scheduler_entry(bool worker) override {
            RHOMBEL_HANDOVER_ACQUIRE(&handover_in);
            if (!worker || named_for == pool_) return;
            named_for = pool_;
            const std::string name = fmt::format("rhombel layer {}", next_.fetch_add(1));
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            run_sound_thread_start();
        }

    private:
        const std::uint64_t pool_;
        std::atomic<std::size_t> next_{0};
    };

    explicit Impl(std::size_t threads)
        // The process's worker threads are bounded too, so that no more than `threads`
        // distinct threads ever work for the pool.
        : limit(tbb::global_control::max_allowed_parallelism, threads + 1),
          arena(static_cast<int>(threads) + CALLERS, CALLERS),
          starter(arena) {}

    tbb::global_control limit;
    tbb::task_arena arena;
    Starter starter;
    std::atomic<bool> started{false};  // start() has been called
    std::atomic<bool> up{false};       // and has brought the threads up
};

LayerPool::LayerPool(std::size_t threads) : threads_(std::max<std::size_t>(threads, 1)) { (void)impl(); }

LayerPool::Impl& LayerPool::impl() noexcept {
    if (!impl_) {
        try {
            impl_ = std::make_unique<Impl>(threads_);
            impl_->arena.initialize();
            RHOMBEL_HANDOVER_RELEASE(&handover_in);
        } catch (const std::exception&) {
            abort_with("the layers' threads");
        }
    }
    return *impl_;
}

bool LayerPool::stop_and_wait() noexcept {
    try {
        tbb::task_scheduler_handle handle(tbb::attach{});
        impl_.reset();
        return tbb::finalize(handle, std::nothrow);
    } catch (const std::exception&) {
        return false;
    }
}

LayerPool::~LayerPool() = default;

std::size_t LayerPool::threads_for(std::size_t processors) noexcept {
    const std::size_t p = processors == 0 ? 2 : processors;
    return std::max<std::size_t>(1, std::min<std::size_t>(p - 1, 3));
}

void LayerPool::scope(std::size_t count, Jobs jobs, Own own) noexcept {
    if (count == 0) {
        own.call(own.context);
        return;
    }
    // The calling thread joins the arena, so the jobs' task group runs on the pool's threads.
    impl().arena.execute([&] { scope_here(count, jobs, own); });
}

bool LayerPool::started() const noexcept { return impl_ && impl_->up.load(std::memory_order_acquire); }

void LayerPool::start() noexcept {
    if (impl().started.exchange(true, std::memory_order_acq_rel)) return;
    const auto until = std::chrono::steady_clock::now() + START_WAIT;
    std::atomic<std::size_t> arrived{0};
    // The calling thread waits too instead of taking jobs, so each job lands on a
    // worker of its own.
    auto wait_for_all = [&]() noexcept {
        while (arrived.load(std::memory_order_acquire) < threads_ && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    };
    auto job = [&](std::size_t) noexcept {
        arrived.fetch_add(1, std::memory_order_acq_rel);
        wait_for_all();
    };
    scope(threads_, job, wait_for_all);
    impl().up.store(true, std::memory_order_release);
}

void scope_here(std::size_t count, LayerPool::Jobs jobs, LayerPool::Own own) noexcept {
    std::atomic<std::size_t> finished{0};
    RHOMBEL_HANDOVER_RELEASE(&handover_in);
    {
        tbb::task_group group;
        for (std::size_t i = 0; i < count; ++i) {
            group.run([&, i] {
                RHOMBEL_HANDOVER_ACQUIRE(&handover_in);
                jobs.call(jobs.context, i);
                finished.fetch_add(1, std::memory_order_acq_rel);
                RHOMBEL_HANDOVER_RELEASE(&handover_out);
            });
        }
        own.call(own.context);
        group.wait();
    }
    RHOMBEL_HANDOVER_ACQUIRE(&handover_out);
    if (finished.load(std::memory_order_acquire) != count) abort_with("the layers' threads");
}

LayerPool& layer_pool() {
    return POOL.get_or_init([] { return LayerPool(LayerPool::threads_for(std::thread::hardware_concurrency())); });
}

LayerPool* started_layer_pool() noexcept {
    LayerPool* pool = POOL.get();
    return pool != nullptr && pool->started() ? pool : nullptr;
}

}  // namespace rhombel_core::stream::layers
