// The MIDI input callback and the key-take player without a MIDI system: what reaches
// the player, the thru port and a running key take, on a clock the test moves by hand.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel/keytake/playing.hpp"
#include "rhombel/player/midi_input.hpp"

namespace {

using namespace std::chrono_literals;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;

// Shared by the test and the port, so it can be read whatever becomes of the port. The lock
// matters when a key take sends from its own thread while the test reads.
struct Log {
    std::vector<std::vector<std::uint8_t>> sent;
    std::mutex lock;
    // Copies rather than empties: `sent` stays as it is, so a second call returns the earlier
    // messages again. A test that wants a fresh record swaps in a new Log.
    std::vector<std::vector<std::uint8_t>> take() {
        std::lock_guard g(lock);
        return sent;
    }
};

class RecordingPort final : public rhombel::midiout::Port {
public:
    explicit RecordingPort(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool send_raw(std::span<const std::uint8_t> bytes) noexcept override {
        std::lock_guard g(log_->lock);
        log_->sent.emplace_back(bytes.begin(), bytes.end());
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

// Frames added to the clock's reading for an event's stamp: 480 at 48000 frames a second is 10 ms.
constexpr std::uint64_t AHEAD = 480;

struct Rig {
    Rig() {
        auto [tx, rx] = rhombel::player::channel<TimedEvent>(1024);
        events = std::move(rx);
        input.emplace(tx, velocities, thru, take, clock, AHEAD);
        sender = tx;
        // With the clock at 1000, an event is due at 1000 + 480 = 1480; a stamp that left out the
        // clock would read 480 and fail.
        clock->advance(1000);
    }
    std::vector<TimedEvent> drain() {
        std::vector<TimedEvent> all;
        while (auto e = events.try_recv()) all.push_back(*e);
        return all;
    }
    void play(std::vector<std::uint8_t> bytes) { (*input)(bytes); }
    // Port and flag change together under the lock. The port keeps the Log that `out` names at
    // this moment, so a test that replaces `out` must do so before calling this.
    void thru_on(bool pass) {
        std::lock_guard g(thru->lock);
        thru->port = std::make_unique<RecordingPort>(out);
        thru->pass_input = pass;
    }
    std::shared_ptr<rhombel::player::SampleClock> clock = std::make_shared<rhombel::player::SampleClock>(48000, true);
    std::shared_ptr<rhombel::player::VelocityTable> velocities = std::make_shared<rhombel::player::VelocityTable>();
    std::shared_ptr<rhombel::midiout::ThruPort> thru = std::make_shared<rhombel::midiout::ThruPort>();
    std::shared_ptr<rhombel::keytake::KeyTake> take = std::make_shared<rhombel::keytake::KeyTake>();
    std::shared_ptr<Log> out = std::make_shared<Log>();
    rhombel::player::Receiver<TimedEvent> events;
    rhombel::player::Sender<TimedEvent> sender;
    std::optional<rhombel::player::MidiInput> input;
};

TEST(MidiInput, MessagesBecomeTimedEventsOnTheirChannelStampedNowPlusAhead) {
    Rig r;
    r.take->begin();
    const struct {
        std::vector<std::uint8_t> bytes;
        std::vector<EventKind> kinds;
    } cases[] = {
        {{0x92, 60, 0}, {EventKind::NoteOff(60)}},
        {{0x92, 20, 100}, {}},
        {{0x82, 109, 0}, {}},
        {{0xB2, 121, 0}, {EventKind::Brushes(0)}},
        {{0xB2, 65, 127}, {}},
        {{0xC2, 5}, {}},
        {{}, {}},
    };
    // The status bytes end in 2, hence the one channel expected. Keys 20 and 109 lie just outside
    // the 21 to 108 that controller 123 releases below, and give no event. Draining after each
    // message keeps one case's events out of the next.
    for (const auto& c : cases) {
        r.play(c.bytes);
        const auto got = r.drain();
        ASSERT_EQ(got.size(), c.kinds.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], (TimedEvent{1000 + AHEAD, 2, c.kinds[i]}));
    }
    // Controller 123 on channel 5: 92 events stamped alike, 91 of them recorded.
    r.play({0xB5, 123, 0});
    const auto all = r.drain();
    // Keys 21 to 108 make 88 note-offs at 0 to 87, three more events fill 88 to 90, and AllOff is
    // last at 91: 88 + 3 + 1 = 92.
    ASSERT_EQ(all.size(), 92u);
    EXPECT_EQ(all[0], (TimedEvent{1000 + AHEAD, 5, EventKind::NoteOff(21)}));
    EXPECT_EQ(all[87].kind, EventKind::NoteOff(108));
    EXPECT_EQ(all[91], (TimedEvent{1000 + AHEAD, 5, EventKind::AllOff()}));
    const auto took = r.take->end();
    ASSERT_TRUE(took);
    EXPECT_EQ(took->size(), 2u + 91u);  // the note-off and brushes above, then 91
}

TEST(MidiInput, NoteOnVelocitiesPassTheTableAndCountInTheLastNoteWord) {
    Rig r;
    r.velocities->table[100].store(64);
    r.velocities->table[10].store(0);
    r.play({0x90, 60, 100});
    r.play({0x90, 61, 10});  // the table says 0: a note-off, still counted
    r.play({0x90, 62});      // two bytes: not shaped nor counted; a missing velocity reads as 0
    const auto got = r.drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, EventKind::NoteOn(60, 64));
    EXPECT_EQ(got[1].kind, EventKind::NoteOff(61));
    EXPECT_EQ(got[2].kind, EventKind::NoteOff(62));
    // The count sits from bit 16 up, then the velocity as played, then as shaped: 2, 10 and 0 give
    // 131072 + 2560 + 0 = 133632. The two-byte message leaves the word alone.
    EXPECT_EQ(r.velocities->last_note.load(), (2u << 16) | (10u << 8) | 0u);
}

TEST(MidiInput, ThruReplacesTheKitAndPassInputDecidesWhetherAnythingGoesOut) {
    Rig r;
    r.velocities->table[100].store(50);
    r.take->begin();
    r.thru_on(true);
    r.play({0x93, 60, 100});
    r.play({0xF0, 1, 2, 0xF7});  // nothing parsed, still forwarded unchanged
    // With a port in place nothing is queued for the player, though the note still goes to the
    // port and the take, both at the shaped velocity 50 and not the 100 played.
    EXPECT_TRUE(r.drain().empty());
    const std::vector<std::vector<std::uint8_t>> expected = {{0x93, 60, 50}, {0xF0, 1, 2, 0xF7}};
    EXPECT_EQ(r.out->take(), expected);
    auto took = r.take->end();
    ASSERT_EQ(took->size(), 1u);
    EXPECT_EQ((*took)[0].second, EventKind::NoteOn(60, 50));

    // The out port is the input's own device: neither played, forwarded nor recorded.
    r.out = std::make_shared<Log>();
    r.take->begin();
    r.thru_on(false);
    r.play({0x93, 62, 100});
    EXPECT_TRUE(r.drain().empty());
    EXPECT_TRUE(r.out->take().empty());
    EXPECT_TRUE(r.take->end()->empty());
}

struct TakeRig {
    explicit TakeRig(rhombel::keytake::PlayedTake t, bool loop = false)
        : take(std::make_shared<const rhombel::keytake::PlayedTake>(std::move(t))) {
        take_loop->store(loop);
        key_channel->store(4);
        auto [tx, rx] = rhombel::player::channel<TimedEvent>(1024);
        events = std::move(rx);
        sender = tx;
    }
    // Kept apart from the constructor, so a test can put a port in `thru` before the playback
    // exists.
    void start() {
        playing.emplace(rhombel::keytake::play(sender, thru, clock, take, std::make_shared<std::atomic<bool>>(false),
                                               std::make_shared<std::atomic<bool>>(false), take_loop, key_channel,
                                               AHEAD));
    }
    void to(std::uint64_t frame) {
        // advance() takes a distance, and the subtraction is unsigned: a `frame` behind the clock
        // would wrap to a huge step, so calls must go forward. The sleep gives the playback real
        // time to react, which the checks for an empty queue rely on.
        clock->advance(frame - clock->now());
        std::this_thread::sleep_for(20ms);
    }
    std::vector<TimedEvent> drain() {
        std::vector<TimedEvent> all;
        while (auto e = events.try_recv()) all.push_back(*e);
        return all;
    }
    // The events, once `n` have come or after two seconds (the thread may be slow to run).
    std::vector<TimedEvent> drain(std::size_t n) {
        std::vector<TimedEvent> all;
        for (auto until = std::chrono::steady_clock::now() + 2s;
             all.size() < n && std::chrono::steady_clock::now() < until;) {
            if (auto e = events.try_recv())
                all.push_back(*e);
            else
                std::this_thread::sleep_for(1ms);
        }
        return all;
    }
    // Waits up to two seconds for the playback to finish.
    bool finished() const {
        for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
            if (playing->done->load()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::shared_ptr<rhombel::player::SampleClock> clock = std::make_shared<rhombel::player::SampleClock>(48000, true);
    std::shared_ptr<rhombel::midiout::ThruPort> thru = std::make_shared<rhombel::midiout::ThruPort>();
    std::shared_ptr<const rhombel::keytake::PlayedTake> take;
    std::shared_ptr<std::atomic<bool>> take_loop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint8_t>> key_channel = std::make_shared<std::atomic<std::uint8_t>>(0);
    rhombel::player::Receiver<TimedEvent> events;
    rhombel::player::Sender<TimedEvent> sender;
    std::optional<rhombel::keytake::Playing> playing;
};

THREADED_TEST(KeyTakePlayer, ALoopedTakeRepeatsEveryLengthWithoutDrift) {
    TakeRig r({{{1.9, EventKind::NoteOn(60, 90)}}, 2.0}, true);
    r.start();
    const std::uint64_t base = AHEAD;
    for (int pass = 0; pass < 3; ++pass) {
        // 1.9 s is 91200 frames and the 2.0 s length 96000, so the note is due at 91680, 187680
        // and 283680. Each is worked out from the start, not from the pass before, so an error
        // that built up would show.
        const std::uint64_t due = base + static_cast<std::uint64_t>(pass) * 96000 + 91200;
        r.to(due - AHEAD - 1);
        // One frame early, nothing may be there yet. From the second pass on this also shows that
        // the loop's seam sends no note-off for the note still held.
        EXPECT_TRUE(r.drain().empty()) << pass;
        r.to(due - AHEAD);
        const auto got = r.drain(1);
        ASSERT_EQ(got.size(), 1u) << pass;
        EXPECT_EQ(got[0], (TimedEvent{due, 4, EventKind::NoteOn(60, 90)}));
    }
    // Stopping with the note held sends its note-off at once.
    r.playing->stop->store(true);
    const auto end = r.drain(1);
    ASSERT_EQ(end.size(), 1u);
    // The clock stands at 283200, so the stamp is 283680, the last note-on's own frame. One
    // note-off answers all three note-ons.
    EXPECT_EQ(end[0], (TimedEvent{r.clock->now() + AHEAD, 4, EventKind::NoteOff(60)}));
    EXPECT_TRUE(r.finished());
    EXPECT_TRUE(r.drain().empty());
}

THREADED_TEST(KeyTakePlayer, OnePassEndsWithThePedalsUpAndThruSendsBytesOnTheKeyChannel) {
    TakeRig r({{{0.0, EventKind::Sustain(127)}, {0.01, EventKind::NoteOn(40, 70)}, {0.02, EventKind::AllOff()}}, 0.05});
    auto out = std::make_shared<Log>();
    r.thru->port = std::make_unique<RecordingPort>(out);
    r.start();
    // 0.05 s at 48000 is 2400 frames, the take's whole length.
    r.to(2400);
    EXPECT_TRUE(r.finished());
    EXPECT_TRUE(r.drain().empty());
    // Channel 4 is in the low bits of the status: 0x90 + 4 = 0x94. The AllOff at 0.02 s does not
    // go out as controller 123; the held key gets its note-off and the pedal, still down, its 0.
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0xB4, 64, 127}, {0x94, 40, 70}, {0x84, 40, 0}, {0xB4, 64, 0}};
    EXPECT_EQ(out->take(), expected);
}

}  // namespace
