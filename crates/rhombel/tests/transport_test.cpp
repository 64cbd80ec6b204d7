// The MIDI-file transport against a clock the test moves by hand (a host-mode clock) and
// the player's channels read directly, and once through a host-mode player, where a
// file's notes must sound on their own frames.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/player/base/transport.hpp"

namespace {

using namespace std::chrono_literals;
using rhombel::player::Cmd;
using rhombel::player::SampleClock;
using rhombel::player::TimedEvent;
using rhombel::player::Transport;
using rhombel::player::VelocityTable;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;

constexpr double RATE = 48000;

// Whether `f` holds within 2 s (threads may be slow to run on a busy machine).
template <class F>
bool eventually(F f) {
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return f();
}
constexpr std::uint64_t AHEAD = 480;

// A transport on hand-made channels and a clock that only moves when the test says.
struct Bench {
    explicit Bench(std::vector<Timed> events, std::uint64_t start_at = 0) {
        clock->advance(start_at);
        auto [ctx, crx] = rhombel::player::channel<Cmd>(64);
        auto [etx, erx] = rhombel::player::channel<TimedEvent>(4096);
        commands = std::move(crx);
        received = std::move(erx);
        transport.emplace(Transport::start(std::move(events), ctx, etx, clock, velocities, AHEAD));
    }
    // Moves the clock to `frame` and gives the thread time to act on it.
    void to(std::uint64_t frame, std::chrono::milliseconds wait = 20ms) {
        clock->advance(frame - clock->now());
        std::this_thread::sleep_for(wait);
    }
    // What arrives until `n` events are in, waiting at most 2 s (the thread may start late
    // on a busy machine).
    std::vector<TimedEvent> wait(std::size_t n) {
        std::vector<TimedEvent> all;
        for (int i = 0; i < 1000 && all.size() < n; ++i) {
            while (auto e = received.try_recv()) all.push_back(*e);
            if (all.size() < n) std::this_thread::sleep_for(2ms);
        }
        return all;
    }
    std::vector<TimedEvent> drain() {
        std::vector<TimedEvent> all;
        while (auto e = received.try_recv()) all.push_back(*e);
        return all;
    }
    int all_offs() {
        int n = 0;
        while (auto c = commands.try_recv()) n += std::holds_alternative<Cmd::AllOff>(c->value);
        return n;
    }
    std::shared_ptr<SampleClock> clock = std::make_shared<SampleClock>(RATE, true);
    std::shared_ptr<VelocityTable> velocities = std::make_shared<VelocityTable>();
    rhombel::player::Receiver<Cmd> commands;
    rhombel::player::Receiver<TimedEvent> received;
    std::optional<Transport> transport;
};

THREADED_TEST(Transport, EventsLeaveAheadOfTheirTimeStampedLikeLiveInput) {
    Bench b({{0.0, 1, EventKind::NoteOn(60, 100)},
             {0.5, 1, EventKind::NoteOff(60)},
             {0.5, 2, EventKind::NoteOn(62, 90)},
             {1.0, 2, EventKind::NoteOff(62)}},
            1000);
    const std::uint64_t start = 1000 + AHEAD;
    EXPECT_EQ(b.transport->cells->start.load(), start);
    EXPECT_EQ(b.transport->duration, 1.0);
    EXPECT_TRUE(b.transport->started);
    // The first note leaves at once; the position stays at 0 until it sounds.
    auto got = b.wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (TimedEvent{start, 1, EventKind::NoteOn(60, 100)}));
    EXPECT_EQ(b.transport->position(), 0.0);

    // Events at 0.5 s leave together once now + ahead reaches them, not a frame before.
    b.to(start + 24000 - AHEAD - 1);
    EXPECT_TRUE(b.drain().empty());
    b.to(start + 24000 - AHEAD, 0ms);
    got = b.wait(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (TimedEvent{start + 24000, 1, EventKind::NoteOff(60)}));
    EXPECT_EQ(got[1], (TimedEvent{start + 24000, 2, EventKind::NoteOn(62, 90)}));
    EXPECT_DOUBLE_EQ(b.transport->position(), (24000.0 - AHEAD) / RATE);

    // Done once the clock has passed the last event's time; the position holds at the end.
    b.to(start + 48000 - 1);
    EXPECT_EQ(b.drain().size(), 1u);
    EXPECT_FALSE(b.transport->cells->done.load());
    b.to(start + 48000 + 10000);
    EXPECT_TRUE(eventually([&] { return b.transport->cells->done.load(); }));
    EXPECT_EQ(b.transport->position(), 1.0);
}

THREADED_TEST(Transport, ASeekSilencesThenRestoresEachChannelsLastPedalValues) {
    // Sustain down on channel 2 at 3 s and up at 9 s; soft down on channel 0 at 4 s and
    // never up; sostenuto on channel 5 after the target does not count.
    Bench b({{1.0, 2, EventKind::NoteOn(40, 80)},
             {3.0, 2, EventKind::Sustain(127)},
             {4.0, 0, EventKind::Soft(100)},
             {9.0, 2, EventKind::Sustain(0)},
             {12.5, 3, EventKind::NoteOn(50, 70)},
             {13.0, 5, EventKind::Sostenuto(127)},
             {14.0, 3, EventKind::NoteOff(50)}});
    std::this_thread::sleep_for(10ms);
    b.drain();
    b.all_offs();
    b.transport->seek(12.5);
    EXPECT_DOUBLE_EQ(b.transport->position(), 12.5);  // the pending target
    auto got = b.wait(3);
    EXPECT_EQ(b.all_offs(), 1);
    const std::uint64_t t = b.clock->now() + AHEAD;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (TimedEvent{t, 0, EventKind::Soft(100)}));
    EXPECT_EQ(got[1], (TimedEvent{t, 2, EventKind::Sustain(0)}));
    // The event at the target itself is due at once.
    EXPECT_EQ(got[2], (TimedEvent{t, 3, EventKind::NoteOn(50, 70)}));
    EXPECT_EQ(b.transport->cells->seek.load(), -1);
    EXPECT_EQ(b.transport->cells->floor.load(), 600000);
    EXPECT_EQ(b.transport->cells->start.load(), t - 600000);
    EXPECT_DOUBLE_EQ(b.transport->position(), 12.5);  // held at the target until it sounds

    // A later target is clamped to the end: only the last event plays, pedals come from
    // everything before, and done follows once the end has sounded.
    b.transport->seek(99.0);
    got = b.wait(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].kind, EventKind::Sustain(0));
    EXPECT_EQ(got[2], (TimedEvent{got[0].time, 5, EventKind::Sostenuto(127)}));
    EXPECT_EQ(got[3].kind, EventKind::NoteOff(50));
    EXPECT_FALSE(b.transport->cells->done.load());
    b.to(b.clock->now() + AHEAD);
    EXPECT_TRUE(eventually([&] { return b.transport->cells->done.load(); }));

    // A seek back clears done and plays again.
    b.transport->seek(13.9);
    EXPECT_TRUE(eventually([&] { return !b.transport->cells->done.load(); }));
}

THREADED_TEST(Transport, TwoSeeksWithinThePauseAreBothCarriedOut) {
    Bench b({{1.0, 0, EventKind::NoteOn(40, 80)}, {5.0, 0, EventKind::NoteOff(40)}});
    std::this_thread::sleep_for(10ms);
    b.all_offs();
    b.transport->seek(2.0);
    // The second seek comes once the thread has taken the first (its all-off is out and its
    // pause begun), not after a fixed wait a busy machine can outlast: two seeks both made
    // before the thread looks are rightly one.
    int offs = 0;
    ASSERT_TRUE(eventually([&] { return (offs += b.all_offs()) == 1; }));
    b.transport->seek(3.0);
    EXPECT_TRUE(eventually([&] { return (offs += b.all_offs()) == 2 && b.transport->cells->seek.load() == -1; }));
    EXPECT_EQ(b.transport->cells->floor.load(), 144000);
    EXPECT_EQ(b.transport->cells->seek.load(), -1);
}

THREADED_TEST(Transport, SeekTargetsAreClampedAndTruncated) {
    Bench b({{2.0, 0, EventKind::NoteOn(40, 80)}});
    b.transport->cells->stop.store(true);  // keep the thread from taking the seek
    std::this_thread::sleep_for(10ms);
    const struct {
        double seconds;
        std::int64_t frames;
    } cases[] = {{-1.0, 0}, {0.5, 24000}, {1.0 / 48000 * 0.9, 0}, {1e9, 96000}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        b.transport->seek(c.seconds);
        EXPECT_EQ(b.transport->cells->seek.load(), c.frames) << c.seconds;
    }
}

THREADED_TEST(Transport, StopKeepsThePositionOnceAndEndsTheThread) {
    Bench b({{0.0, 0, EventKind::NoteOn(40, 80)}, {10.0, 0, EventKind::NoteOff(40)}});
    b.to(AHEAD + 48000);
    b.transport->stop();
    EXPECT_EQ(b.transport->cells->stopped_at.load(), 48000u);
    b.to(AHEAD + 96000);
    b.transport->stop();
    EXPECT_EQ(b.transport->cells->stopped_at.load(), 48000u);
    EXPECT_EQ(b.transport->position(), 1.0);
    EXPECT_TRUE(eventually([&] { return b.transport->cells->done.load(); }));
    // A seek on the stopped file moves the position it shows; there is nothing to play.
    b.transport->seek(2.5);
    EXPECT_EQ(b.transport->position(), 2.5);
    EXPECT_EQ(b.transport->cells->seek.load(), -1);
    b.transport->seek(99.0);
    EXPECT_EQ(b.transport->position(), 10.0);
}

THREADED_TEST(Transport, MutedTowardsThePlayerTimeRunsOnAndNothingIsResent) {
    Bench b({{0.1, 0, EventKind::NoteOn(40, 80)},
             {0.2, 0, EventKind::Sustain(127)},
             {0.3, 0, EventKind::NoteOn(41, 80)},
             {0.4, 0, EventKind::NoteOn(42, 80)}});
    b.transport->cells->to_player.store(false);
    b.to(14400 + AHEAD);
    EXPECT_TRUE(b.drain().empty());
    b.transport->seek(0.25);  // no pedal restore while muted
    EXPECT_TRUE(eventually([&] { return b.transport->cells->seek.load() == -1; }));
    EXPECT_TRUE(b.drain().empty());
    EXPECT_EQ(b.all_offs(), 1);
    const std::uint64_t start = b.transport->cells->start.load();
    b.to(start + 14400);  // the note at 0.3 s passes while muted
    EXPECT_TRUE(b.drain().empty());
    b.transport->cells->to_player.store(true);
    b.to(start + 19200, 0ms);
    auto got = b.wait(1);
    ASSERT_EQ(got.size(), 1u);  // the note at 0.3 s is not resent
    EXPECT_EQ(got[0].kind, EventKind::NoteOn(42, 80));
}

THREADED_TEST(Transport, TheVelocityTableAppliesOnlyWhenSetForAll) {
    Bench b({{0.0, 0, EventKind::NoteOn(40, 100)}, {0.001, 0, EventKind::NoteOn(41, 100)}}, 0);
    b.velocities->table[100].store(7);
    auto first = b.wait(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, EventKind::NoteOn(40, 100));
    b.velocities->for_all.store(1);
    b.clock->advance(AHEAD);
    auto got = b.wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, EventKind::NoteOn(41, 7));
    EXPECT_EQ(b.velocities->last_note.load(), (1u << 16) | (100u << 8) | 7u);
}

THREADED_TEST(Transport, AFileWithoutEventsIsDoneOnceTheClockReachesItsStart) {
    Bench b({});
    EXPECT_EQ(b.transport->duration, 0.0);
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(b.transport->cells->done.load());
    b.to(AHEAD);
    EXPECT_TRUE(eventually([&] { return b.transport->cells->done.load(); }));
}

THREADED_TEST(Transport, TheThreadEndsWhenThePlayerGoesAway) {
    Bench b({{100.0, 0, EventKind::NoteOn(40, 80)}});
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(b.transport->cells->done.load());
    { auto gone = std::move(b.received); }
    std::this_thread::sleep_for(15ms);
    EXPECT_TRUE(eventually([&] { return b.transport->cells->done.load(); }));
}

TEST(Transport, TheIdleTransportOfAnUnplayedFile) {
    auto clock = std::make_shared<SampleClock>(RATE, true);
    clock->advance(5000);
    auto t = Transport::idle(clock, 30.0);
    EXPECT_FALSE(t.started);
    EXPECT_EQ(t.position(), 0.0);
    t.stop();
    EXPECT_EQ(t.cells->stopped_at.load(), 0u);
    EXPECT_TRUE(t.cells->done.load());
    t.seek(12.5);
    EXPECT_EQ(t.position(), 12.5);
    EXPECT_EQ(t.cells->seek.load(), -1);
    auto c = t.clone();
    EXPECT_EQ(c.cells, t.cells);
    EXPECT_EQ(c.duration, 30.0);
}

THREADED_TEST(Transport, ANoteOfTheFileSoundsOnItsFrameInAHostModePlayer) {
    auto log = std::make_shared<test_support::ClickLog>();
    auto p = rhombel::player::Player::start(std::make_unique<test_support::ClickEngine>(log), 0.05,
                                            rhombel::player::HOST, 48000);
    ASSERT_TRUE(p) << p.error();
    p->stats->level_db = -6.0f;
    p->host_render->renderer->gain = 1.0f;
    ASSERT_EQ(p->ahead, 2400u);
    auto t = Transport::start({{0.25, 0, EventKind::NoteOn(60, 100)}, {0.5, 0, EventKind::NoteOn(62, 100)}},
                              p->commands, p->events, p->clock, p->velocities, p->ahead);
    const std::uint64_t start = t.cells->start.load();
    std::vector<float> l(128), r(128);
    std::vector<std::uint64_t> clicks;
    // The host clock moves only as blocks are rendered, far faster than the wall clock: once
    // a block brings a note within the look-ahead, the transport's thread is given ample
    // time to send it before the note's own block is rendered.
    const std::array<std::uint64_t, 2> sendable = {start + 12000 - 2400, start + 24000 - 2400};
    for (std::uint64_t f = 0; f < 48000; f += 128) {
        p->host_render->render(l, r);
        for (std::size_t k = 0; k < 128; ++k)
            if (l[k] > 0.25f) clicks.push_back(f + k);
        const bool crossed =
            std::any_of(sendable.begin(), sendable.end(), [&](std::uint64_t at) { return f < at && at <= f + 128; });
        std::this_thread::sleep_for(crossed ? 200ms : 250us);
    }
    constexpr std::uint64_t LIMITER = 240;  // the limiter's look-ahead at 48000 Hz
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], start + 12000 + LIMITER);
    EXPECT_EQ(clicks[1], start + 24000 + LIMITER);
    EXPECT_EQ(p->stats->late_notes.load(), 0u);
}

}  // namespace
