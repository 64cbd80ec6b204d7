// The render thread behind a silently paced output: events sent with the clock's now
// plus `ahead` play, the clock runs in real time, dropping the player stops it and waits
// for the output's thread, and a refused request for real-time scheduling leaves it
// playing at its own priority.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"

namespace {

using rhombel::player::Player;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;

THREADED_TEST(RenderThread, PlaysWhatIsSentAheadAndStopsWhenDropped) {
    auto log = std::make_shared<test_support::ClickLog>();
    {
        auto p = Player::start(std::make_unique<test_support::ClickEngine>(log), 0.02, rhombel::player::SILENT, 0);
        ASSERT_TRUE(p.has_value()) << p.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(p->events.send(TimedEvent{p->clock->now() + p->ahead, 0, EventKind::NoteOn(40 + i, 100)}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(p->stats->counting.load());
        EXPECT_GT(p->clock->taken.load(), 48000u * 15 / 100);
        // Whether the render thread kept ahead of the output depends on how busy the machine
        // is (underruns are measured by the playback benchmark, not asserted here).
    }
    EXPECT_EQ(log->alive.load(), 0);  // the render thread is gone with its engine
    ASSERT_EQ(log->events.size(), 5u);
    for (const auto& e : log->events) EXPECT_TRUE(e.kind.is_note_on());
}

// The silent output paces the clock from a thread of its own: once the player is dropped,
// no thread holds the clock. Several rounds, since that thread sleeps between its pulls.
THREADED_TEST(RenderThread, DroppingThePlayerWaitsForTheSilentOutput) {
    auto log = std::make_shared<test_support::ClickLog>();
    for (int round = 0; round < 8; ++round) {
        std::weak_ptr<rhombel::player::SampleClock> clock;
        {
            auto p = Player::start(std::make_unique<test_support::ClickEngine>(log), 0.02, rhombel::player::SILENT, 0);
            ASSERT_TRUE(p.has_value()) << p.error();
            clock = p->clock;
        }
        EXPECT_TRUE(clock.expired()) << "round " << round;
    }
}

// In a child process (started afresh, so that it has no other threads): RLIMIT_RTPRIO set
// to `rtprio` and, when run as root, the capabilities dropped with the user id, so that
// real-time scheduling is refused as it is for an ordinary user without a grant.
void as_ordinary_user(rlim_t rtprio) {
    const rlimit limit{rtprio, rtprio};
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0) std::_Exit(10);
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) std::_Exit(11);
}

TEST(RenderThread, ARefusedRealTimeRequestLeavesPlayGoingAndIsNoted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            as_ordinary_user(0);
            auto log = std::make_shared<test_support::ClickLog>();
            auto p = Player::start(std::make_unique<test_support::ClickEngine>(log), 0.02, rhombel::player::SILENT, 0);
            if (!p) std::_Exit(12);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (p->stats->render_priority.load() != -EPERM) std::_Exit(13);
            if (p->stats->output_priority.load() != -EPERM) std::_Exit(14);
            if (p->stats->rendered.load() < 4800 || p->clock->taken.load() < 4800) std::_Exit(15);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RealTime, AnOrdinaryUserGetsTheLimitItsRtprioAllows) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to lower the user id";
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 5)
        GTEST_SKIP() << "the hard RLIMIT_RTPRIO (" << limit.rlim_max << ") is below 5 and cannot be raised here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            as_ordinary_user(5);
            std::_Exit(rhombel::sys::linux::raise_realtime(rhombel::sys::linux::RENDER_PRIORITY) == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
