// In steady state the render path allocates and frees nothing: events flowing in through
// the channel, heard keys, engines ringing out, the level and limiter, in host mode on
// this thread and behind the render thread of a silent player; in host mode neither do
// engine and layer changes, made ready before they are sent; nor does the exclusive
// output's period loop, with its volume watcher, nor the MIDI input's callback.
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/keytake/key_take.hpp"
#include "rhombel/midiout/thru_port.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/player/base/pull.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"
#include "rhombel/wasapi/exclusive.hpp"
#include "rhombel/wasapi/format.hpp"
#include "support/counting_new.hpp"

namespace {

using rhombel::player::Cmd;
using rhombel::player::Player;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;

THREADED_TEST(PlayerNoAlloc, HostRenderingInSteadyStateAllocatesNothing) {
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
        // The level steps down a whole dB at a time.
        const int down = (call % 300) / 30;
        if (call % 100 == 0) p->stats->level_db = static_cast<float>(-down);
    }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
    // The older engine faded out and was retired during the count.
    EXPECT_EQ(p->stats->ringing.load(), 0u);
}

THREADED_TEST(PlayerNoAlloc, HostEngineChangesAllocateNothingOnTheAudioThread) {
    // As the plug-in changes its sound: a layer set into a slot and another retired by
    // functions for the layer mixer, then a new engine that renders only whole blocks;
    // each sent, with what it needs, before the count.
    using rhombel_core::stream::layers::LayerMix;
    using rhombel_core::stream::layers::LayerSettings;
    auto log = std::make_shared<test_support::ClickLog>();
    auto mix = std::make_unique<LayerMix>(48000);
    mix->set(0, std::make_unique<test_support::ClickEngine>(log, true, 0.1f), LayerSettings{});
    auto p = Player::start(std::move(mix), 0.0, rhombel::player::HOST, 48000);
    ASSERT_TRUE(p.has_value());
    std::vector<float> l(256), r(256);
    p->host_render->render(l, r);
    auto play = [&](int calls) {
        for (int call = 0; call < calls; ++call) {
            const auto now = p->clock->now();
            (void)p->events.send(TimedEvent{now + 10, 0, EventKind::NoteOn(60, 90)});
            p->host_render->render(l, r);
        }
    };

    p->layers(
        [ready = LayerMix::prepare(std::make_unique<test_support::ClickEngine>(log, true, 0.2f))](LayerMix& m) mutable {
            m.set(1, std::move(ready), LayerSettings{-3, 10, 0xFFFF, 0, 0});
        });
    p->layers([record = LayerMix::ring_record()](LayerMix& m) mutable { m.retire(0, true, record); });
    g_news = 0;
    g_counting = true;
    play(100);
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u) << "layer changes";

    const int asked = log->pieces_asked.load();
    p->replace(std::make_unique<test_support::ClickEngine>(log, false, 0.3f));
    EXPECT_GT(log->pieces_asked.load(), asked) << "asked whether it renders pieces before it was sent";
    g_news = 0;
    g_counting = true;
    play(100);
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u) << "an engine change";
}

THREADED_TEST(PlayerNoAlloc, TheRenderThreadInSteadyStateAllocatesNothing) {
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

// A device that takes every period at once, a millisecond apart, and keeps nothing.
class QuietStream final : public rhombel::wasapi::Stream {
public:
    explicit QuietStream(std::shared_ptr<std::atomic<std::uint64_t>> periods) : periods_(std::move(periods)) {}
    bool start() noexcept override { return true; }
    bool wait(int) noexcept override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    bool write(std::span<const std::byte>) noexcept override {
        ++*periods_;
        return true;
    }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> periods_;
};

struct QuietMixer final : rhombel::wasapi::VolumeSource {
    rhombel::wasapi::VolumeReading read() override { return {false, 0.5, -6.0}; }
};

THREADED_TEST(PlayerNoAlloc, TheExclusivePeriodLoopAllocatesNothing) {
    using namespace rhombel::player;
    auto periods = std::make_shared<std::atomic<std::uint64_t>>(0);
    rhombel::wasapi::Device device;
    device.open = [periods](std::uint32_t) -> rhombel_core::Result<std::unique_ptr<rhombel::wasapi::Stream>> {
        auto s = std::make_unique<QuietStream>(periods);
        s->name = "quiet";
        s->frames = 128;
        s->format = rhombel::wasapi::INT16_DITHERED;
        s->soft_volume = true;
        return s;
    };
    // The volume watcher is a thread of its own, which allocates its source when it opens
    // it: the count below starts once it has, however late a busy machine starts it.
    auto mixer_open = std::make_shared<std::atomic<bool>>(false);
    device.open_volume =
        [mixer_open](const std::string&) -> rhombel_core::Result<std::unique_ptr<rhombel::wasapi::VolumeSource>> {
        auto mixer = std::make_unique<QuietMixer>();
        mixer_open->store(true);
        return mixer;
    };
    auto stats = std::make_shared<Stats>();
    stats->counting = true;  // every period finds the ring empty: underruns are counted too
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<rhombel_core::Result<std::string>> report;
    auto reported = report.get_future();
    Pull pull(stats, std::make_shared<AudioRing>(4096), std::make_shared<SampleClock>(48000, false),
              std::make_shared<Wake>(), nullptr);
    std::thread t = rhombel::wasapi::start(
        std::move(report), stop, std::move(pull), [] {}, 48000, std::move(device));
    ASSERT_TRUE(reported.get().has_value());
    for (int i = 0; i < 1000 && !mixer_open->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(mixer_open->load()) << "the volume watcher never opened its source";
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::uint64_t before = periods->load();
    g_news = 0;
    g_counting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
    EXPECT_GT(periods->load(), before + 20);
    stop->store(true);
    t.join();
}

// A thru port that only counts what it is sent.
class CountingPort final : public rhombel::midiout::Port {
public:
    bool send_raw(std::span<const std::uint8_t>) noexcept override {
        ++sent;
        return true;
    }
    std::uint64_t sent = 0;
};

// The MIDI input's callback allocates nothing per message, into the player and out through
// thru, with a key take recording: notes (shaped by the table), pedals, brushes, an
// all-notes-off controller (92 kinds at once) and a system message.
TEST(PlayerNoAlloc, TheMidiInputAllocatesNothingPerMessage) {
    using namespace rhombel::player;
    auto [tx, rx] = channel<TimedEvent>(1024);
    auto velocities = std::make_shared<VelocityTable>();
    auto thru = std::make_shared<rhombel::midiout::ThruPort>();
    auto take = std::make_shared<rhombel::keytake::KeyTake>();
    auto clock = std::make_shared<SampleClock>(48000, true);
    MidiInput input(tx, velocities, thru, take, clock, 480);
    auto port = std::make_unique<CountingPort>();
    CountingPort& out = *port;
    take->begin();
    const std::vector<std::vector<std::uint8_t>> messages = {
        {0x99, 38, 100}, {0x89, 38, 0},  {0x90, 60, 0}, {0xB0, 64, 127},
        {0xB3, 85, 90},  {0xB5, 123, 0}, {0xC0, 5},     {0xF0, 1, 2, 0xF7},
    };
    std::uint64_t received = 0;
    for (const bool through : {false, true}) {
        SCOPED_TRACE(through);
        if (through) {
            std::lock_guard lock(thru->lock);
            thru->port = std::move(port);
            thru->pass_input = true;
        }
        g_news = 0;
        g_counting = true;
        for (int turn = 0; turn < 30; ++turn) {
            for (const auto& m : messages) input(m);
            clock->advance(128);
            TimedEvent e;
            while (rx.try_slot(e)) ++received;
        }
        g_counting = false;
        EXPECT_EQ(g_news.load(), 0u);
    }
    EXPECT_EQ(received, 30u * (3 + 2 + 92));
    EXPECT_EQ(out.sent, 30u * messages.size());
    EXPECT_EQ(take->end()->size(), 2u * 30u * (3 + 2 + 91));
}

}  // namespace
