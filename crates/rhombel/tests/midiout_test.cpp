// MIDI output without a MIDI system: the follower's steps against a recording sink, the
// velocity-shaped sink, the port choice by name, and the follower's position over a
// transport.
#include <cmath>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/follower.hpp"
#include "rhombel/midiout/sender.hpp"
#include "rhombel/midiout/shaped.hpp"
#include "rhombel/midiout/song.hpp"

namespace {

using namespace std::chrono_literals;
using rhombel::midiout::Follower;
using rhombel::midiout::Message;
using rhombel::midiout::Song;

struct Log {
    std::vector<std::vector<std::uint8_t>> sent;
};

class RecordingPort final : public rhombel::midiout::Port {
public:
    explicit RecordingPort(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool send_raw(std::span<const std::uint8_t> bytes) noexcept override {
        log_->sent.emplace_back(bytes.begin(), bytes.end());
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

std::vector<std::uint8_t> m(std::uint8_t a, std::uint8_t b, std::uint8_t c) { return {a, b, c}; }

struct Follow {
    explicit Follow(Song song) : follower(std::move(song), std::make_unique<RecordingPort>(log)) {}
    // Steps every millisecond from wall time `from` to `to` with the position moving with it.
    void run(double from, double to, double offset) {
        for (double w = from; w <= to + 1e-9; w += 0.001) follower.step(w + offset, w);
    }
    std::shared_ptr<Log> log = std::make_shared<Log>();
    Follower follower;
};

const Song SONG = {{1.0, {0xB3, 64, 127}}, {2.0, {0x93, 60, 100}}, {3.0, {0xB3, 64, 100}}, {3.0, {0x93, 62, 0}},
                   {5.0, {0x83, 60, 0}},   {10.0, {0xB3, 67, 90}}, {30.5, {0x93, 64, 90}}, {31.0, {0xE3, 0, 80}},
                   {31.0, {0xC3, 5, 0}},   {31.0, {0xB3, 7, 100}}};

TEST(Follower, LocksAfterSixtyMillisecondsOfSteadyReadingsWithThePedalsFirst) {
    Follow f(SONG);
    f.follower.step(30.0, 100.0);
    EXPECT_TRUE(f.follower.candidate.has_value());
    f.run(100.001, 100.059, -70.0);
    EXPECT_FALSE(f.follower.lock.has_value());
    f.follower.step(30.061, 100.061);
    ASSERT_TRUE(f.follower.lock.has_value());
    EXPECT_EQ(f.follower.lock->next, 6u);
    // Sustain's last value before 30 s on channel 3, then soft: the order each first came.
    ASSERT_EQ(f.log->sent.size(), 2u);
    EXPECT_EQ(f.log->sent[0], m(0xB3, 64, 100));
    EXPECT_EQ(f.log->sent[1], m(0xB3, 67, 90));
    // Following: the note at 30.5 s goes out when the position reaches it.
    f.run(100.061, 100.6, -70.0);
    ASSERT_EQ(f.log->sent.size(), 3u);
    EXPECT_EQ(f.log->sent[2], m(0x93, 64, 90));
}

TEST(Follower, AWobbleKeepsTheLockAndAJumpSilencesAndRelocks) {
    Follow f(SONG);
    f.run(0.0, 0.1, 29.0);  // locked at about 29.06
    ASSERT_TRUE(f.follower.lock.has_value());
    f.run(0.101, 2.2, 29.0);  // past 31 s: note on, bend, program, volume
    const std::size_t before = f.log->sent.size();
    f.follower.step(31.2 + 0.05, 2.201);  // 0.05 s off: slews
    EXPECT_TRUE(f.follower.lock.has_value());
    EXPECT_EQ(f.log->sent.size(), before);
    f.follower.step(31.2 + 0.2, 2.202);  // a jump: silence
    EXPECT_FALSE(f.follower.lock.has_value());
    const std::vector<std::vector<std::uint8_t>> silence(f.log->sent.begin() + before, f.log->sent.end());
    // The held note ends; the sustain and soft pedals, the volume go to 0; the bend to its
    // centre; the program change gets nothing (no 3-byte rest).
    const std::vector<std::vector<std::uint8_t>> expected = {m(0x83, 64, 0), m(0xB3, 64, 0), m(0xB3, 67, 0),
                                                             m(0xE3, 0, 0x40), m(0xB3, 7, 0)};
    EXPECT_EQ(silence, expected);
    EXPECT_TRUE(f.follower.notes.empty());
    EXPECT_TRUE(f.follower.controllers.empty());
    // Steady again from the new place: locked about 60 ms later.
    f.run(2.203, 2.255, 29.2);
    EXPECT_FALSE(f.follower.lock.has_value());
    f.run(2.256, 2.270, 29.2);
    EXPECT_TRUE(f.follower.lock.has_value());
}

// A clock that stalls or catches up in a burst (a busy machine) jumps against the wall
// time: the follower falls silent and relocks where the position is, and within the run
// every event still goes out once: none twice, none lost.
TEST(Follower, AJumpWithinTheRunSendsEveryEventOnce) {
    Follow f(SONG);
    f.follower.began(1.9, 0.0);
    f.run(0.0, 0.1, 1.9);    // locked at about 1.96
    f.run(0.101, 1.2, 1.9);  // the note on at 2 s and the pedal and note at 3 s
    ASSERT_TRUE(f.follower.lock.has_value());
    const auto notes_on = [&] {
        std::vector<std::vector<std::uint8_t>> on;
        for (const auto& e : f.log->sent)
            if ((e[0] & 0xF0) == 0x90) on.push_back(e);
        return on;
    };
    ASSERT_EQ(notes_on().size(), 2u);
    // The clock stood still for 0.3 s, then runs on from where it stood (1.7 s behind).
    f.run(1.3, 1.6, 1.2 - 0.3);
    f.run(1.601, 4.0, 1.2 - 0.3 - 0.3);
    EXPECT_TRUE(f.follower.lock.has_value());
    EXPECT_EQ(notes_on().size(), 2u) << "a note went out twice";
    // A burst 20 s on: the soft pedal at 10 s and the note at 30.5 s still go out, once.
    f.run(4.001, 4.5, 26.3);
    ASSERT_EQ(notes_on().size(), 3u);
    EXPECT_EQ(notes_on()[2], m(0x93, 64, 90));
    EXPECT_EQ(std::count(f.log->sent.begin(), f.log->sent.end(), m(0xB3, 67, 90)), 1);
}

TEST(Follower, ALateLockSendsWhatFellDueSinceTheStartOnce) {
    const Song song = {{0.0, {0x99, 36, 100}}, {0.1, {0x89, 36, 0}},  {0.2, {0x99, 38, 90}}, {0.35, {0x89, 38, 0}},
                       {10.0, {0x99, 42, 80}}, {10.1, {0x89, 42, 0}}, {10.4, {0x99, 46, 70}}};
    Follow f(song);
    // A busy machine: the second reading comes 0.3 s after the first, at the start.
    f.follower.step(0.0, 5.0);
    f.follower.step(0.3, 5.3);
    ASSERT_TRUE(f.follower.lock.has_value());
    std::vector<std::vector<std::uint8_t>> expected = {m(0x99, 36, 100), m(0x89, 36, 0), m(0x99, 38, 90)};
    EXPECT_EQ(f.log->sent, expected);
    f.run(5.301, 5.5, -5.0);
    expected.push_back(m(0x89, 38, 0));
    EXPECT_EQ(f.log->sent, expected);  // nothing twice

    // A seek to 10 s with the lock 0.25 s late: from the seek point on, once.
    f.log->sent.clear();
    f.follower.step(10.0, 5.501);  // the jump: silence
    f.follower.step(10.25, 5.751);
    ASSERT_TRUE(f.follower.lock.has_value());
    f.run(5.752, 6.0, 4.499);
    expected = {m(0x99, 42, 80), m(0x89, 42, 0), m(0x99, 46, 70)};
    EXPECT_EQ(f.log->sent, expected);
}

// A follower told where the run began (the send subcommand's clock) whose thread comes to
// its first reading late: what fell due from the start goes out, once, at that reading.
TEST(Follower, AFirstReadingLateAfterAKnownBeginningSendsFromTheBeginning) {
    const Song song = {{0.0, {0x99, 36, 100}}, {0.1, {0x89, 36, 0}}, {0.2, {0x99, 38, 90}}, {0.35, {0x89, 38, 0}}};
    Follow f(song);
    f.follower.began(0.0, 5.0);
    f.follower.step(0.3, 5.3);
    ASSERT_TRUE(f.follower.lock.has_value());
    std::vector<std::vector<std::uint8_t>> expected = {m(0x99, 36, 100), m(0x89, 36, 0), m(0x99, 38, 90)};
    EXPECT_EQ(f.log->sent, expected);
    f.run(5.301, 5.5, -5.0);
    expected.push_back(m(0x89, 38, 0));
    EXPECT_EQ(f.log->sent, expected);
}

// A known run whose clock stalls and catches up before the follower has locked (a busy
// machine): each jump starts the watch for a steady run again, and the lock, however
// late, still sends what fell due since the run began, once.
TEST(Follower, JumpsBeforeTheFirstLockLoseNothingOfAKnownRun) {
    const Song song = {{0.5, {0xB0, 64, 127}},
                       {0.6, {0x99, 60, 100}},
                       {0.7, {0x89, 60, 0}},
                       {0.8, {0x90, 62, 80}},
                       {9.0, {0x80, 62, 0}}};
    Follow f(song);
    f.follower.began(0.0, 0.0);
    // Every 50 ms the clock stands for 40 ms, then catches up: never steady for 60 ms.
    for (double w = 0.0; w < 1.0; w += 0.001) {
        const double cycle = std::fmod(w, 0.05);
        f.follower.step(cycle < 0.04 ? w - cycle : w, w);
    }
    EXPECT_FALSE(f.follower.lock.has_value());
    EXPECT_TRUE(f.log->sent.empty());
    f.run(1.0, 1.1, 0.0);
    ASSERT_TRUE(f.follower.lock.has_value());
    const std::vector<std::vector<std::uint8_t>> expected = {m(0xB0, 64, 127), m(0x99, 60, 100), m(0x89, 60, 0),
                                                             m(0x90, 62, 80)};
    EXPECT_EQ(f.log->sent, expected);
}

TEST(Follower, NoteBookkeepingAndNoPosition) {
    Follow f({});
    f.follower.send({0x93, 62, 0});  // a note-on of velocity 0 is still a note sent on
    f.follower.send({0x90, 60, 100});
    f.follower.send({0x91, 60, 100});
    f.follower.send({0x81, 60, 0});  // only channel 1's 60 ends
    f.follower.send({0xB3, 64, 127});
    f.follower.send({0xB3, 64, 0});  // listed once
    EXPECT_EQ(f.follower.notes.size(), 2u);
    EXPECT_EQ(f.follower.controllers.size(), 1u);
    f.follower.lock = Follower::Lock{1.0, 1.0, 0};
    f.log->sent.clear();
    f.follower.step(std::nullopt, 1.001);
    const std::vector<std::vector<std::uint8_t>> expected = {m(0x83, 62, 0), m(0x80, 60, 0), m(0xB3, 64, 0)};
    EXPECT_EQ(f.log->sent, expected);
    EXPECT_FALSE(f.follower.lock.has_value());
    EXPECT_FALSE(f.follower.candidate.has_value());
}

TEST(Shaped, NoteOnVelocitiesTakeTheTableOnlyWhenSetForAll) {
    auto log = std::make_shared<Log>();
    auto table = std::make_shared<rhombel::player::VelocityTable>();
    table->table[100].store(20);
    rhombel::midiout::Shaped s(std::make_unique<RecordingPort>(log), table);
    EXPECT_TRUE(s.send({0x92, 60, 100}));
    table->for_all.store(1);
    EXPECT_TRUE(s.send({0x92, 60, 100}));
    EXPECT_TRUE(s.send({0x92, 60, 0}));
    EXPECT_TRUE(s.send({0xA2, 60, 100}));
    const std::vector<std::vector<std::uint8_t>> expected = {m(0x92, 60, 100), m(0x92, 60, 20), m(0x92, 60, 0),
                                                             m(0xA2, 60, 100)};
    EXPECT_EQ(log->sent, expected);
    EXPECT_EQ(table->last_note.load(), (1u << 16) | (100u << 8) | 20u);
}

TEST(MidiOut, APortIsPickedByEqualityIgnoringCaseThenByContainment) {
    const std::vector<std::string> names = {"Synth A", "Loop Cable", "Ärger Port"};
    const struct {
        const char* wanted;
        std::optional<std::size_t> at;
    } cases[] = {{"loop", 1}, {"SYNTH A", 0}, {"Synth", 0}, {"", 0}, {"ärger", 2}, {"cable x", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(rhombel::midiout::pick(names, c.wanted), c.at) << c.wanted;
    EXPECT_EQ(rhombel::midiout::pick({}, ""), std::nullopt);
}

THREADED_TEST(MidiOut, TheFollowersPositionOverATransport) {
    auto clock = std::make_shared<rhombel::player::SampleClock>(48000, true);
    auto [ctx, crx] = rhombel::player::channel<rhombel::player::Cmd>(64);
    auto [etx, erx] = rhombel::player::channel<rhombel::player::TimedEvent>(64);
    auto velocities = std::make_shared<rhombel::player::VelocityTable>();
    auto t = rhombel::player::Transport::start({{100.0, 0, rhombel_core::midi::EventKind::NoteOn(60, 1)}}, ctx, etx,
                                               clock, velocities, 480);
    auto flag = std::make_shared<std::atomic<bool>>(true);
    auto readings = rhombel::midiout::follow(flag, t);
    // The position, noting where a run began when a reading tells it.
    std::optional<double> began;
    auto position = [&]() -> std::optional<double> {
        const auto r = readings();
        if (!r) return std::nullopt;
        began = r->began;
        return r->position;
    };
    // Until the transport's thread has taken a seek (after its pause), however busy the
    // machine.
    auto taken = [&] {
        for (int i = 0; i < 1000 && t.cells->seek.load() != -1; ++i) std::this_thread::sleep_for(2ms);
        return t.cells->seek.load() == -1;
    };
    EXPECT_EQ(position(), std::nullopt);  // the first `ahead` frames: none
    clock->advance(480 + 4800);
    EXPECT_EQ(position(), 0.1);
    EXPECT_EQ(began, 0.0);  // the transport's first run, not yet sounding when followed
    EXPECT_EQ(position(), 0.1);
    EXPECT_EQ(began, std::nullopt);  // told once
    flag->store(false);
    EXPECT_EQ(position(), std::nullopt);
    flag->store(true);
    EXPECT_EQ(position(), 0.1);
    EXPECT_EQ(began, std::nullopt);  // the same run
    t.seek(50.0);
    EXPECT_EQ(position(), std::nullopt);  // pending
    ASSERT_TRUE(taken());
    EXPECT_EQ(position(), std::nullopt);  // not yet sounding at the target
    clock->advance(480);
    EXPECT_EQ(position(), 50.0);
    EXPECT_EQ(began, 50.0);
    // At the last event the transport is done, but the position runs on for 0.1 s, so
    // a follower a step behind still sends what is due at the end.
    clock->advance(std::uint64_t{50} * 48000);
    for (int i = 0; i < 500 && !t.cells->done.load(); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(t.cells->done.load());
    EXPECT_EQ(position(), 100.0);
    clock->advance(9600);
    EXPECT_EQ(position(), std::nullopt);
    t.seek(50.0);  // back: playing again
    ASSERT_TRUE(taken());
    clock->advance(480);
    EXPECT_EQ(position(), 50.0);
    EXPECT_EQ(began, 50.0);
    t.stop();
    EXPECT_EQ(position(), std::nullopt);
}

// The desktop's follower over a transport, its first reading after a start or a seek
// coming 0.3 s late (a busy machine): what fell due from the start or the seek target
// goes out at that reading, once. A follower made while the file already sounds (a port
// opened again) starts from its first reading, sending nothing before it, unless the file
// sounds for the port alone (started for it while the port opened): then from its start.
THREADED_TEST(MidiOut, AFirstReadingLateAfterAStartOrASeekSendsFromThatPoint) {
    using rhombel_core::midi::EventKind;
    const std::vector<rhombel_core::midi::Timed> events = {
        {0.05, 0, EventKind::NoteOn(60, 100)}, {0.1, 0, EventKind::NoteOff(60)},
        {0.2, 0, EventKind::NoteOn(62, 90)},   {1.02, 0, EventKind::Sustain(127)},
        {1.05, 0, EventKind::NoteOn(64, 80)},  {1.1, 0, EventKind::NoteOff(64)},
        {1.2, 0, EventKind::NoteOn(65, 70)},   {1.5, 0, EventKind::NoteOff(65)},
        {9.0, 0, EventKind::NoteOff(62)}};
    constexpr std::uint64_t AHEAD = 480;
    constexpr std::uint64_t LATE = 14400;  // 0.3 s at 48 kHz
    struct Case {
        const char* what;
        std::optional<double> seek;
        bool sounding;   // the file already sounds when the follower is made
        bool whole_run;  // ... for the port alone
        std::optional<double> began;
        std::vector<std::vector<std::uint8_t>> sent;
    };
    const Case cases[] = {
        {"a start", std::nullopt, false, false, 0.0, {m(0x90, 60, 100), m(0x80, 60, 0), m(0x90, 62, 90)}},
        {"a seek", 1.0, false, false, 1.0, {m(0xB0, 64, 127), m(0x90, 64, 80), m(0x80, 64, 0), m(0x90, 65, 70)}},
        {"a follower of a sounding file", std::nullopt, true, false, std::nullopt, {}},
        {"a file started for the port",
         std::nullopt,
         true,
         true,
         0.0,
         {m(0x90, 60, 100), m(0x80, 60, 0), m(0x90, 62, 90)}},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<rhombel::player::SampleClock>(48000, true);
        auto [ctx, crx] = rhombel::player::channel<rhombel::player::Cmd>(64);
        auto [etx, erx] = rhombel::player::channel<rhombel::player::TimedEvent>(64);
        auto t = rhombel::player::Transport::start(events, ctx, etx, clock,
                                                   std::make_shared<rhombel::player::VelocityTable>(), AHEAD);
        t.cells->to_player.store(false);
        auto flag = std::make_shared<std::atomic<bool>>(true);
        if (c.sounding) clock->advance(AHEAD + LATE);
        auto readings = rhombel::midiout::follow(flag, t, c.whole_run);
        if (c.seek) {
            t.seek(*c.seek);
            for (int i = 0; i < 1000 && t.cells->seek.load() != -1; ++i) std::this_thread::sleep_for(2ms);
            ASSERT_EQ(t.cells->seek.load(), -1) << c.what;
        }
        Follow f(Song::of(events));
        if (!c.sounding) clock->advance(AHEAD + LATE);
        const auto first = readings();
        ASSERT_TRUE(first.has_value()) << c.what;
        EXPECT_DOUBLE_EQ(first->position, c.seek.value_or(0.0) + 0.3) << c.what;
        EXPECT_EQ(first->began, c.began) << c.what;
        f.follower.take(first, 10.0);
        EXPECT_EQ(f.log->sent, c.sent) << c.what;
        // On in step with wall time: nothing due in the next 0.1 s, and nothing again.
        for (int i = 1; i <= 100; ++i) {
            clock->advance(48);
            f.follower.take(readings(), 10.0 + i * 0.001);
        }
        EXPECT_EQ(f.log->sent, c.sent) << c.what;
        EXPECT_EQ(f.follower.lock.has_value(), true) << c.what;
        t.stop();
    }
}

}  // namespace

namespace {

TEST(SendSong, EventsBecomeMessagesOnTheirChannel) {
    using rhombel_core::midi::EventKind;
    const std::vector<rhombel_core::midi::Timed> events = {
        {0.5, 9, EventKind::NoteOn(36, 100)}, {0.5, 9, EventKind::NoteOn(38, 0)}, {0.6, 9, EventKind::NoteOff(36)},
        {0.7, 0, EventKind::Sustain(127)},    {0.7, 0, EventKind::Sostenuto(5)},  {0.7, 15, EventKind::Soft(6)},
        {0.8, 2, EventKind::Brushes(64)},     {0.9, 3, EventKind::AllOff()},
    };
    const Song song = Song::of(events);
    const std::vector<Message> expected = {{0x99, 36, 100}, {0x99, 38, 1}, {0x89, 36, 0},  {0xB0, 64, 127},
                                           {0xB0, 66, 5},   {0xBF, 67, 6}, {0xB2, 85, 64}, {0xB3, 123, 0}};
    ASSERT_EQ(song.size(), expected.size());
    for (std::size_t i = 0; i < song.size(); ++i) {
        EXPECT_EQ(song[i].message, expected[i]) << i;
        EXPECT_EQ(song[i].seconds, events[i].time) << i;
    }
    EXPECT_EQ(song.length(), 0.9);
    EXPECT_EQ(Song{}.length(), 0.0);
}

}  // namespace
