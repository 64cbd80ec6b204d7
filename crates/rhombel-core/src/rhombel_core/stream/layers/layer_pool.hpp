#pragma once
// The layer pool: a small process-wide work-stealing pool on which the layer mixer
// renders its sounding engines in piece mode. At most three threads, named
// "rhombel layer 0", "rhombel layer 1", ...; each runs the sound-thread hook first.
#include <cstddef>
#include <memory>

#include "rhombel_core/set_once.hpp"

namespace rhombel_core::stream::layers {

class LayerPool {
public:
    // A pool of `threads` worker threads (at least 1). Threads start when work first
    // arrives or at start(). Allocates; any thread. Failing to build the pool is fatal.
    explicit LayerPool(std::size_t threads);
    ~LayerPool();
    LayerPool(const LayerPool&) = delete;
    LayerPool& operator=(const LayerPool&) = delete;

    // Worker threads for a machine reporting `processors` logical processors (0 when
    // it reports none): max(1, min(p - 1, 3)), with p = 2 when none are reported.
    [[nodiscard]] static std::size_t threads_for(std::size_t processors) noexcept;

    [[nodiscard]] std::size_t threads() const noexcept { return threads_; }

    // Whether start() has brought the worker threads up. Any thread.
    [[nodiscard]] bool started() const noexcept;

    // Brings the worker threads up now, so that the first render does not start them:
    // runs one waiting job per thread until every thread has taken one or two seconds
    // have passed (when the process allows the pool fewer threads). Only the first call
    // does anything. Blocks; allocates; any thread but a pool thread.
    void start() noexcept;

    // Takes the pool down and waits for the threading library's worker threads to end,
    // for a plug-in about to be unloaded, so that no thread it started outlives it. The
    // next use builds the pool again. Only while nothing uses the pool; blocks; any
    // thread but a pool thread. True when the workers ended.
    bool stop_and_wait() noexcept;

    // A job: called once with its index.
    struct Jobs {
        void* context = nullptr;
        void (*call)(void* context, std::size_t index) noexcept = nullptr;
    };
    struct Own {
        void* context = nullptr;
        void (*call)(void* context) noexcept = nullptr;
    };

    // The in-place scope: runs jobs 0..count-1 on the pool while the calling thread runs
    // `own`; returns once every job has finished. The calling thread may take over jobs
    // that no pool thread has begun. Any thread; jobs of several callers interleave.
    void scope(std::size_t count, Jobs jobs, Own own) noexcept;

    // scope with callables: job(index) and own().
    template <class Job, class Mine>
    void scope(std::size_t count, Job& job, Mine& mine) noexcept {
        scope(count, Jobs{&job, [](void* c, std::size_t i) noexcept { (*static_cast<Job*>(c))(i); }},
              Own{&mine, [](void* c) noexcept { (*static_cast<Mine*>(c))(); }});
    }

private:
    struct Impl;
    // The arena, built again after stop_and_wait.
    Impl& impl() noexcept;
    std::size_t threads_;
    std::unique_ptr<Impl> impl_;
};

// LayerPool::scope in the task arena the calling thread is in (an offline render's own
// arena, say): runs jobs 0..count-1 as its tasks while the calling thread runs `own`;
// returns once every job has finished.
void scope_here(std::size_t count, LayerPool::Jobs jobs, LayerPool::Own own) noexcept;

template <class Job, class Mine>
void scope_here(std::size_t count, Job& job, Mine& mine) noexcept {
    scope_here(count, LayerPool::Jobs{&job, [](void* c, std::size_t i) noexcept { (*static_cast<Job*>(c))(i); }},
               LayerPool::Own{&mine, [](void* c) noexcept { (*static_cast<Mine*>(c))(); }});
}

// Render calls shorter than this many frames keep their work on the calling thread:
// waking the pool's threads for a host's call of 64 frames cost more than the work they
// took over (bench/host/host_blocks.cpp: the pool's three threads busy on every call, and
// the slowest call several times its period). Handing over only the calls where notes
// start, the costliest ones, did not make them measurably shorter.
inline constexpr std::size_t POOL_FRAMES = 256;

// The process-wide layer pool: empty until layer_pool() first builds it, then kept
// until the process ends.
inline constinit SetOnce<LayerPool> POOL;

// The layer pool, built the first time with threads_for(the processors reported).
// Safe when several threads ask at once: one builds, the others wait.
[[nodiscard]] LayerPool& layer_pool();

// The process-wide pool once its threads have been brought up (layer_pool().start()),
// otherwise null: what a render call may use without building or starting anything.
// Any thread; no allocation.
[[nodiscard]] LayerPool* started_layer_pool() noexcept;

}  // namespace rhombel_core::stream::layers
