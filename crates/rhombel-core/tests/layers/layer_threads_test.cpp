#include <pthread.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/set_once.hpp"
#include "rhombel_core/stream/disposal.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/stream/sound_thread_start.hpp"
#include "tone_engine.hpp"

namespace {

using namespace layers_test;
using namespace rhombel_core::stream;
using namespace rhombel_core::stream::layers;
using namespace std::chrono_literals;

constexpr double RATE = 48000;

std::string thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The names of the threads that ran the sound-thread hook, which the first test that
// needs it installs for the rest of the process.
struct HookLog {
    std::mutex mutex;
    std::vector<std::string> names;
    std::size_t runs() {
        std::lock_guard lock(mutex);
        return names.size();
    }
};

HookLog& install_hook() {
    static HookLog log;
    (void)SOUND_THREAD_START.set([] {
        std::lock_guard lock(log.mutex);
        log.names.push_back(thread_name());
    });
    return log;
}

// Spins until `flag` reaches `want` or a generous time has passed.
void await(const std::atomic<std::size_t>& flag, std::size_t want) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (flag.load() < want && std::chrono::steady_clock::now() < end) std::this_thread::yield();
}

TEST(LayerPool, ThreadsForProcessorCounts) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {64, 3}};
    for (auto [processors, threads] : cases) EXPECT_EQ(LayerPool::threads_for(processors), threads) << processors;
}

THREADED_TEST(LayerPool, TheProcessWidePoolIsBuiltOnceOnFirstUse) {
    LayerPool* seen[4] = {};
    std::vector<std::thread> askers;
    for (auto& s : seen) askers.emplace_back([&s] { s = &layer_pool(); });
    for (auto& t : askers) t.join();
    for (auto* s : seen) EXPECT_EQ(s, POOL.get());
    EXPECT_EQ(layer_pool().threads(), LayerPool::threads_for(std::thread::hardware_concurrency()));
}

THREADED_TEST(LayerPool, ThreadsAreNamedAndRunTheHookFirst) {
    HookLog& hook = install_hook();
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        LayerPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        std::atomic<std::size_t> started{0};
        std::vector<std::string> names(threads);
        auto job = [&](std::size_t i) noexcept {
            names[i] = thread_name();
            started.fetch_add(1);
            await(started, threads);
        };
        std::string caller;
        auto mine = [&]() noexcept {
            caller = thread_name();
            await(started, threads);  // every job is on a pool thread of its own
        };
        pool.scope(threads, job, mine);
        EXPECT_EQ(started.load(), threads);
        std::set<std::string> want, got(names.begin(), names.end());
        for (std::size_t i = 0; i < threads; ++i) want.insert("rhombel layer " + std::to_string(i));
        EXPECT_EQ(got, want);
        EXPECT_EQ(caller.rfind("rhombel layer", 0), std::string::npos);
        std::lock_guard lock(hook.mutex);
        for (const auto& n : want) EXPECT_NE(std::find(hook.names.begin(), hook.names.end(), n), hook.names.end()) << n;
    }
}

// Two layers (one through a room) and a replaced engine ringing out, played with
// random notes in pieces of varying length; returns the left and right output.
enum class Mode { Whole, BlockPieces, VaryingPieces };

std::vector<float> play(LayerPool* pool, Mode mode, bool room) {
    const bool pieces = mode != Mode::Whole;
    LayerMix m(RATE, pool);
    if (pieces) {
        EXPECT_TRUE(m.pieces());
    }
    ToneOptions o0;
    if (room) o0.room = make_room("a", 1.5f, 0.5, RATE, 3000);
    m.set(0, tone(std::make_shared<Trace>(), std::move(o0)), LayerSettings{0, 0, 0x0001, 0, 0});
    m.set(1, tone(std::make_shared<Trace>(), {.decay = 0.9995f}), LayerSettings{-3, 5, 0x0003, 1, 0});
    rhombel_core::SplitMix64 rng(42);
    const std::size_t sizes[] = {1024, 256, 100, 1024, 333, 1};
    std::vector<float> out;
    for (std::size_t c = 0; c < 120; ++c) {
        const std::size_t n = mode == Mode::VaryingPieces ? sizes[c % 6] : BLOCK;
        for (int e = 0; e < 3; ++e) {
            const auto key = static_cast<std::uint8_t>(30 + rng.next_u64() % 60);
            m.event_on(rng.next_u64() % n, static_cast<std::uint8_t>(rng.next_u64() % 2),
                       EventKind::NoteOn(key, static_cast<std::uint8_t>(1 + rng.next_u64() % 127)));
        }
        if (c == 50) m.set(1, tone(std::make_shared<Trace>()), LayerSettings{0, 0, 0x0002, 0, 0});
        std::vector<float> l(n), r(n);
        if (pieces)
            m.process_piece(l, r);
        else
            m.process(l, r);
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

THREADED_TEST(LayerMixThreads, SameOutputOnOneAndThreePoolThreads) {
    std::vector<float> one, three;
    {
        LayerPool pool(1);
        one = play(&pool, Mode::VaryingPieces, true);
    }
    {
        LayerPool pool(3);
        three = play(&pool, Mode::VaryingPieces, true);
    }
    ASSERT_EQ(one.size(), three.size());
    EXPECT_TRUE(one == three);
    float peak = 0;
    for (float x : one) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.5f);
}

THREADED_TEST(LayerMixThreads, WholeBlocksOnKeptThreadsMatchThePool) {
    HookLog& hook = install_hook();
    const bool pool_built_before = POOL.get() != nullptr;
    const std::size_t runs_before = hook.runs();
    const std::vector<float> blocks = play(nullptr, Mode::Whole, false);  // 120 blocks, up to three engines
    EXPECT_EQ(hook.runs() - runs_before, 2u);  // threads kept for the render, not one per block
    if (!pool_built_before) {
        EXPECT_EQ(POOL.get(), nullptr);  // offline renders never build the pool
    }
    LayerPool pool(3);
    EXPECT_TRUE(blocks == play(&pool, Mode::BlockPieces, false));
}

THREADED_TEST(LayerMixThreads, PieceModeRendersSilentEnginesAndOneSoundingOnTheCaller) {
    LayerPool pool(1);
    LayerMix m(RATE, &pool);
    ASSERT_TRUE(m.pieces());
    std::vector<std::shared_ptr<Trace>> t(4);
    for (std::size_t i = 0; i < 4; ++i) {
        t[i] = std::make_shared<Trace>();
        m.set(i, tone(t[i], {.decay = 1.0f}), LayerSettings{0, 0, static_cast<std::uint16_t>(1u << i), 0, 0});
    }
    std::vector<float> l(512), r(512);
    m.event_on(0, 1, EventKind::NoteOn(61, 100));
    m.process_piece(l, r);  // one sounding engine: everything on the caller
    for (const auto& x : t) EXPECT_EQ(x->rendered_on, std::this_thread::get_id());
    m.event_on(0, 2, EventKind::NoteOn(61, 100));
    m.event_on(0, 3, EventKind::NoteOn(61, 100));
    for (int c = 0; c < 20; ++c) {
        m.process_piece(l, r);
        EXPECT_EQ(t[0]->rendered_on, std::this_thread::get_id());  // silent
        EXPECT_EQ(t[1]->rendered_on, std::this_thread::get_id());  // the first sounding one
        EXPECT_NEAR(l[100], 3 * 100 / 127.0, 1e-5);
    }
}

// The process-wide pool's threads come up only for a mixer of two layers or more, and
// before its first piece; with one layer nothing is built or started, not even while
// a replaced engine rings out beside the new one (two sounding engines).
THREADED_TEST(LayerMixThreads, ThePoolComesUpOnlyForTwoLayers) {
    std::vector<float> l(1024), r(1024);
    {
        LayerMix one(RATE);
        one.set(0, tone(std::make_shared<Trace>(), {.decay = 1.0f}), LayerSettings{});
        ASSERT_TRUE(one.pieces());
        auto next = std::make_shared<Trace>();
        for (int c = 0; c < 6; ++c) {
            one.event_on(0, 0, EventKind::NoteOn(61, 100));
            if (c == 3) one.set(0, tone(next, {.decay = 1.0f}), LayerSettings{});
            one.process_piece(l, r);
        }
        EXPECT_EQ(one.ringing.size(), 1u);
        EXPECT_EQ(next->rendered_on, std::this_thread::get_id());
        EXPECT_EQ(POOL.get(), nullptr);
    }
    LayerMix two(RATE);
    std::vector<std::shared_ptr<Trace>> t{std::make_shared<Trace>(), std::make_shared<Trace>()};
    for (std::size_t i = 0; i < t.size(); ++i) two.set(i, tone(t[i], {.decay = 1.0f}), LayerSettings{});
    ASSERT_TRUE(two.pieces());
    ASSERT_NE(started_layer_pool(), nullptr);
    // A short piece keeps both sounding layers here (a longer one hands the second to
    // the pool, where this thread may still take it back: not tested).
    two.event_on(0, 0, EventKind::NoteOn(61, 100));
    for (int c = 0; c < 20; ++c) {
        two.process_piece(std::span(l).first(64), std::span(r).first(64));
        EXPECT_EQ(t[1]->rendered_on, std::this_thread::get_id());
    }
    EXPECT_NEAR(l[10], 2 * 100 / 127.0, 1e-5);
}

THREADED_TEST(Disposal, RetiredEnginesAndHallsAreFreedByTheCollector) {
    auto bin = std::make_shared<Disposal>(64, 0ms);
    LayerMix m(RATE);
    m.set_disposal(bin);
    auto a = std::make_shared<Trace>(), b = std::make_shared<Trace>();
    m.set(0, tone(a, {.room = make_room("a", 1, 0.5, RATE, 0, false)}), LayerSettings{});
    m.set(0, tone(b, {.room = make_room("a", 1, 0.5, RATE, 0, false)}), LayerSettings{});  // same key: room dropped
    m.set(0, tone(std::make_shared<Trace>(), {.room = make_room("c", 1, 0.5, RATE, 0, false)}), LayerSettings{});
    std::vector<float> l(BLOCK), r(BLOCK);
    m.process(l, r);  // a and b are idle: dropped, and hall "a" with them
    EXPECT_TRUE(m.ringing.empty());
    EXPECT_FALSE(m.halls[0]);
    EXPECT_EQ(a->destroyed.load(), 0);
    EXPECT_EQ(b->destroyed.load(), 0);
    std::size_t freed = 0;
    std::thread collector([&] { freed = bin->collect(); });
    const auto collector_id = collector.get_id();
    collector.join();
    EXPECT_EQ(freed, 4u);  // the second room, two ringing engines, one hall
    EXPECT_EQ(a->destroyed.load(), 1);
    EXPECT_EQ(a->destroyed_on, collector_id);
    EXPECT_EQ(b->destroyed_on, collector_id);

    // With a collector thread of its own.
    auto own = std::make_shared<Disposal>(64, 1ms);
    auto c = std::make_shared<Trace>();
    own->give(std::unique_ptr<ToneEngine>(tone(c)));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (c->destroyed.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(c->destroyed.load(), 1);
    EXPECT_NE(c->destroyed_on, std::this_thread::get_id());

    // A full ring frees in place rather than lose the object.
    Disposal tiny(1, 0ms);
    auto d = std::make_shared<Trace>(), e = std::make_shared<Trace>();
    tiny.give(tone(d));
    tiny.give(tone(e));
    EXPECT_EQ(d->destroyed.load(), 0);
    EXPECT_EQ(e->destroyed.load(), 1);
}

THREADED_TEST(SetOnce, SetOnceAndBuildOnceUnderRacingCallers) {
    // Process-wide values: their contents stay for the life of the process.
    static rhombel_core::SetOnce<int> v;
    EXPECT_EQ(v.get(), nullptr);
    EXPECT_TRUE(v.set(3));
    EXPECT_FALSE(v.set(4));
    EXPECT_EQ(*v.get(), 3);
    static rhombel_core::SetOnce<std::vector<int>> built;
    std::atomic<int> makes{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
    std::vector<const std::vector<int>*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            seen[i] = &built.get_or_init([&] {
                makes.fetch_add(1);
                std::this_thread::sleep_for(5ms);
                return std::vector<int>{1, 2};
            });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(makes.load(), 1);
    for (auto* p : seen) EXPECT_EQ(p, built.get());
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The work-stealing pool's library keeps an observer record when a pool is dropped
// while one of its threads still refers to it; the pools these tests drop are theirs,
// the process-wide pool is never dropped.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtbb.so\n"; }
#endif
