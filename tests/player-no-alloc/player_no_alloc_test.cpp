// In steady state the render path allocates and frees nothing: events flowing in through
// the channel, heard keys, engines ringing out, the level and limiter, in host mode on
// this thread and behind the render thread of a silent player.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "click_engine.hpp"
#include "rhombel/player/player.hpp"
#include "support/counting_new.hpp"

namespace {

using rhombel::player::Cmd;
using rhombel::player::Player;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;

TEST(PlayerNoAlloc, HostRenderingInSteadyStateAllocatesNothing) {
    auto log = std::make_shared<test_support::ClickLog>();
    auto p =
        Player::start(std::make_unique<test_support::ClickEngine>(log, true, 0.1f), 0.0, rhombel::player::HOST, 48000);
    ASSERT_TRUE(p.has_value());
    // An engine change first, so that two engines play and one fades through the count.
    ASSERT_TRUE(p->commands.send(Cmd::Engine{std::make_unique<test_support::ClickEngine>(log, true, 0.1f)}));
    std::vector<float> l(256), r(256);
    p->host_render->render(l, r);

    g_news = 0;
    g_counting = true;
    for (int call = 0; call < 2000; ++call) {
        const auto now = p->clock->now();
        const auto key = static_cast<std::uint8_t>(40 + call % 40);
        (void)p->events.send(TimedEvent{now + 100, static_cast<std::uint8_t>(call % 16), EventKind::NoteOn(key, 90)});
        (void)p->events.send(TimedEvent{now + 200, static_cast<std::uint8_t>(call % 16), EventKind::NoteOff(key)});
        if (call % 50 == 0) (void)p->events.send(TimedEvent{now, 0, EventKind::Sustain(call % 100 ? 127 : 0)});
        p->host_render->render(l, r);
        if (call % 100 == 0) p->stats->level_db = static_cast<float>(-(call % 300) / 30);
    }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
    // The older engine faded out and was retired during the count.
    EXPECT_EQ(p->stats->ringing.load(), 0u);
}

TEST(PlayerNoAlloc, TheRenderThreadInSteadyStateAllocatesNothing) {
    auto log = std::make_shared<test_support::ClickLog>();
    auto p = Player::start(std::make_unique<test_support::ClickEngine>(log), 0.02, rhombel::player::SILENT, 0);
    ASSERT_TRUE(p.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_news = 0;
    g_counting = true;
    for (int i = 0; i < 30; ++i) {
        (void)p->events.send(TimedEvent{p->clock->now() + p->ahead, 0, EventKind::NoteOn(60, 100)});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
}

}  // namespace
