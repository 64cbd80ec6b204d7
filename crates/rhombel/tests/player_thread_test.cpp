// The render thread behind a silently paced output: events sent with the clock's now
// plus `ahead` play, the clock runs in real time, and dropping the player stops it and
// waits for the output's thread.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "click_engine.hpp"
#include "rhombel/player/player.hpp"

namespace {

using rhombel::player::Player;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;

TEST(RenderThread, PlaysWhatIsSentAheadAndStopsWhenDropped) {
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
TEST(RenderThread, DroppingThePlayerWaitsForTheSilentOutput) {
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

}  // namespace
