// The play subcommand's parts without a sound device: the file feeder on a clock the test
// moves by hand, the input-port choice by name, the status loop's end conditions, and the
// OSC server that serves only the player.
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/osc/osc_in.hpp"
#include "rhombel/play/run.hpp"
#include "rhombel/player/feeders.hpp"

namespace {

using namespace std::chrono_literals;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;

constexpr double RATE = 48000;

// A feeder on a host-driven clock (now = frames taken) with a render-ahead of 480 frames.
struct Feeder {
    std::shared_ptr<rhombel::player::SampleClock> clock = std::make_shared<rhombel::player::SampleClock>(RATE, true);
    std::pair<rhombel::player::Sender<TimedEvent>, rhombel::player::Receiver<TimedEvent>> ends =
        rhombel::player::channel<TimedEvent>(64);
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    static constexpr std::uint64_t AHEAD = 480;
    rhombel::player::FileFeed feed;  // the last member: dropped first

    std::uint64_t start(std::vector<Timed> list) {
        feed = rhombel::player::play_file_on(ends.first, clock, AHEAD, std::move(list), stop, done);
        return feed.end;
    }
    // What arrives within `wait`: the check that nothing comes.
    std::vector<TimedEvent> received(std::chrono::milliseconds wait = 60ms) {
        std::this_thread::sleep_for(wait);
        std::vector<TimedEvent> got;
        while (auto e = ends.second.try_recv()) got.push_back(*e);
        return got;
    }
    // The next `count` events, waited for (a busy machine may run the feeder late), and
    // anything more that comes within a short while after them.
    std::vector<TimedEvent> received_n(std::size_t count) {
        std::vector<TimedEvent> got;
        for (auto t = std::chrono::steady_clock::now() + 10s;
             got.size() < count && std::chrono::steady_clock::now() < t;) {
            if (auto e = ends.second.try_recv())
                got.push_back(*e);
            else
                std::this_thread::sleep_for(1ms);
        }
        for (auto& e : received(20ms)) got.push_back(e);
        return got;
    }
    bool ends_within(std::chrono::milliseconds wait) {
        for (auto t = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < t;) {
            if (done->load()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return done->load();
    }
};

THREADED_TEST(PlayFile, EventsGoOutTheRenderAheadBeforeTheyAreDueStampedWithTheirTime) {
    Feeder f;
    f.clock->advance(1000);
    const std::uint64_t start = 1000 + Feeder::AHEAD;
    const std::vector<Timed> list = {{0.0, 9, EventKind::NoteOn(36, 100)},
                                     {0.0, 9, EventKind::NoteOn(42, 80)},
                                     {0.5, 2, EventKind::Sustain(127)},
                                     {1.0, 9, EventKind::NoteOff(36)}};
    EXPECT_EQ(f.start(list), start + 48000);
    EXPECT_EQ(f.feed.start, start);
    // Time 0 goes at once, with the start's stamp, in list order.
    EXPECT_EQ(f.received_n(2),
              (std::vector<TimedEvent>{{start, 9, EventKind::NoteOn(36, 100)}, {start, 9, EventKind::NoteOn(42, 80)}}));
    // Half a second in: one frame short of the render-ahead, nothing; at it, the pedal.
    f.clock->advance(24000 - 1);
    EXPECT_TRUE(f.received().empty());
    EXPECT_FALSE(f.done->load());
    f.clock->advance(1);
    EXPECT_EQ(f.received_n(1), (std::vector<TimedEvent>{{start + 24000, 2, EventKind::Sustain(127)}}));
    f.clock->advance(24000);
    EXPECT_EQ(f.received_n(1), (std::vector<TimedEvent>{{start + 48000, 9, EventKind::NoteOff(36)}}));
    EXPECT_TRUE(f.ends_within(1s));
}

THREADED_TEST(PlayFile, EndsWithItsDoneFlagInEveryCase) {
    {  // An empty list: done at once, the end is the start.
        Feeder f;
        f.clock->advance(7);
        EXPECT_EQ(f.start({}), 7 + Feeder::AHEAD);
        EXPECT_EQ(f.feed.start, 7 + Feeder::AHEAD);
        EXPECT_TRUE(f.done->load());
    }
    {  // The stop flag set before the first event is due: nothing is sent.
        Feeder f;
        f.stop->store(true);
        (void)f.start({{2.0, 0, EventKind::NoteOn(38, 90)}});
        EXPECT_TRUE(f.ends_within(1s));
        EXPECT_TRUE(f.received(10ms).empty());
    }
    {  // The player gone (its receiving end dropped) while an event waits its turn.
        Feeder f;
        (void)f.start({{0.0, 0, EventKind::NoteOn(38, 90)}, {30.0, 0, EventKind::NoteOff(38)}});
        EXPECT_EQ(f.received_n(1).size(), 1u);
        f.ends.second = rhombel::player::Receiver<TimedEvent>();
        EXPECT_TRUE(f.ends_within(1s));
    }
    {  // The feed dropped while an event waits its turn: the feeder has ended by then.
        Feeder f;
        (void)f.start({{30.0, 0, EventKind::NoteOff(38)}});
        f.feed = {};
        EXPECT_TRUE(f.done->load());
        EXPECT_TRUE(f.received(10ms).empty());
    }
    {  // An end beyond the sample count holds at its largest value.
        Feeder f;
        f.stop->store(true);
        EXPECT_EQ(f.start({{1e300, 0, EventKind::NoteOn(38, 90)}}), std::numeric_limits<std::uint64_t>::max());
        EXPECT_TRUE(f.ends_within(1s));
    }
}

THREADED_TEST(PlayFile, TheFeederOutlivesItsCaller) {
    // The feeder keeps its own shares of the clock and the channel: the caller's may go
    // while the feed is kept.
    auto f = std::make_unique<Feeder>();
    auto done = f->done;
    auto clock = f->clock;
    rhombel::player::Receiver<TimedEvent> receiver = std::move(f->ends.second);
    (void)f->start({{0.1, 0, EventKind::NoteOn(38, 90)}});
    const rhombel::player::FileFeed feed = std::move(f->feed);
    f.reset();
    clock->advance(48000);
    for (int i = 0; i < 500 && !done->load(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(done->load());
    EXPECT_TRUE(receiver.try_recv().has_value());
}

TEST(MidiPortChoice, FirstNameHoldingTheTextInAnyCase) {
    const std::vector<std::string> names = {"Midi Through:Midi Through Port-0 14:0", "USB KEYS:USB KEYS MIDI 1 20:0",
                                            "ÉCRAN:Écran 1 24:0", "usb keys:second 28:0"};
    struct Case {
        std::string wanted;
        std::optional<std::size_t> at;
    };
    const Case cases[] = {
        {"", 0}, {"usb", 1}, {"Keys MIDI", 1}, {"écran", 2}, {"second", 3}, {"piano", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(rhombel::player::matching_port(names, c.wanted), c.at);
    }
    EXPECT_EQ(rhombel::player::matching_port({}, ""), std::nullopt);
}

TEST(PlayEnding, DurationAndWhereTheFilesRenderEnds) {
    using rhombel::play::Ending;
    using rhombel::play::FileTimes;
    using rhombel::play::Playing;
    // The output carries the mix this much later: the limiter's look-ahead at 48 kHz.
    constexpr std::uint64_t LAG = 240;
    {  // --duration: frames taken reach duration x rate; 0, negative give 0.
        const Ending e(1.5, std::nullopt, RATE, LAG);
        EXPECT_FALSE(e.ends({71999, false, std::nullopt}));
        EXPECT_TRUE(e.ends({72000, false, std::nullopt}));
        EXPECT_EQ(e.soonest({0, false, std::nullopt}), 72000u);
        EXPECT_TRUE(Ending(0.0, std::nullopt, RATE, LAG).ends({0, false, std::nullopt}));
        EXPECT_TRUE(Ending(-3.0, std::nullopt, RATE, LAG).ends({0, false, std::nullopt}));
    }
    {  // No file and no duration: never.
        const Ending e(std::nullopt, std::nullopt, RATE, LAG);
        for (std::uint64_t s = 1; s < 100; s += 7) EXPECT_FALSE(e.ends({s * 48000, true, s * 48000}));
        EXPECT_EQ(e.soonest({48000, true, 48000}), std::nullopt);
    }
    // A file that starts at 1000 and whose last event falls 1 s in (at 49000): its render
    // is at least that long and at most 15 s longer (to 769000). The output carries the
    // mix LAG frames late.
    const Ending e(std::nullopt, FileTimes{1000, 49000}, RATE, LAG);
    struct Case {
        const char* what;
        Playing now;
        bool ends;
        std::uint64_t soonest;
    };
    const Case cases[] = {
        {"the feeder still runs", {100000, false, 57600}, false, 58840},
        {"a render of 1.2 s: not before the output carries its end", {58839, true, 57600}, false, 58840},
        {"... taken", {58840, true, 57600}, true, 58840},
        {"a render as long as its events: a silent song", {49240, true, 48000}, true, 49240},
        {"... one frame short", {49239, true, 48000}, false, 49240},
        {"unmeasured: soonest at the events' end", {49240, true, std::nullopt}, false, 49240},
        {"... but not over before the tail's end", {769239, true, std::nullopt}, false, 49240},
        {"... at it", {769240, true, std::nullopt}, true, 49240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.ends(c.now), c.ends);
        EXPECT_EQ(e.soonest(c.now), c.soonest);
    }
    // With a MIDI input or OSC beside the file, notes played live that sound past the
    // render's end (at 58600) keep the run going until 0.3 s (14400 frames) have been
    // rendered with nothing above -90 dBFS and their last sound has been taken. Fields:
    // taken, file_done, render_frames, rendered, sounding_until.
    const Ending live(std::nullopt, FileTimes{1000, 49000}, RATE, LAG, true);
    const Case live_cases[] = {
        {"no live sound after the file's: as without", {58840, true, 57600, 60000, 58600}, true, 58840},
        {"a live note rings on", {58840, true, 57600, 80000, 70000}, false, 0},
        {"... quiet long enough but its last sound not yet taken", {70239, true, 57600, 84400, 70000}, false, 0},
        {"... quiet and taken", {70240, true, 57600, 84400, 70000}, true, 58840},
        {"... not quiet long enough", {80000, true, 57600, 84399, 70000}, false, 0},
        {"unmeasured: a sound inside the tail is the file's",
         {769240, true, std::nullopt, 780000, 769000},
         true,
         49240},
    };
    for (const Case& c : live_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(live.ends(c.now), c.ends);
        if (c.soonest == 0) {
            EXPECT_EQ(live.soonest(c.now), std::nullopt);
        } else {
            EXPECT_EQ(live.soonest(c.now), c.soonest);
        }
    }
    // With a duration as well, whichever comes first.
    const Ending both(0.5, FileTimes{1000, 49000}, RATE, LAG);
    EXPECT_TRUE(both.ends({24000, false, std::nullopt}));
    EXPECT_EQ(both.soonest({0, false, 57600}), 24000u);
    const Ending file_first(5.0, FileTimes{1000, 49000}, RATE, LAG);
    EXPECT_EQ(file_first.soonest({0, false, 57600}), 58840u);
    EXPECT_TRUE(file_first.ends({58840, true, 57600}));
}

// A peer on its own loop-back port.
struct Peer {
    rhombel::sys::linux::UdpSocket socket = *rhombel::sys::linux::UdpSocket::bind_loopback(0);
    void send(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
        ASSERT_TRUE(socket.send_to(bytes, rhombel::sys::linux::SocketAddress::loopback(port)));
    }
};

// A stand-in for the player that keeps the events it gets.
class Player final : public rhombel::osc::PlayerSide {
public:
    std::uint64_t stamp() const noexcept override { return 100; }
    double rate() const noexcept override { return RATE; }
    void event(std::uint64_t, std::uint8_t, EventKind) noexcept override { ++events; }
    void all_off() noexcept override { ++all_offs; }
    std::uint8_t velocity(std::uint8_t v) noexcept override { return v; }
    float take_reduction() noexcept override { return 0; }
    std::atomic<int> events{0}, all_offs{0};
};

THREADED_TEST(PlayOsc, RequestsForTheDesktopProgramAreIgnoredAndCounted) {
    using rhombel::osc::Arg;
    using rhombel::osc::encode;
    auto player = std::make_shared<Player>();
    auto in = rhombel::osc::listen(player, 0, "Rhombel", {}, rhombel::osc::Serves::PlayerOnly);
    ASSERT_TRUE(in) << in.error();
    Peer peer;
    const std::vector<std::vector<std::uint8_t>> desktop = {
        encode("/qv/make_video", std::vector<Arg>{Arg::Str("song.mid")}),
        encode("/qv/cancel_video", {}),
        encode("/qv/picture_color", std::vector<Arg>{Arg::Str("red.png")}),
        encode("/qv/render", std::vector<Arg>{Arg::Str("a.mid"), Arg::Str("o.wav"), Arg::Int(7)}),
        encode("/qv/channels", std::vector<Arg>{Arg::Int(1)}),
        encode("/qv/level", std::vector<Arg>{Arg::Float(-6.0f), Arg::Int(1)}),
        encode("/qv/presets", {}),
        encode("/qv/preset", std::vector<Arg>{Arg::Str("Jazz")}),
        encode("/qv/space", std::vector<Arg>{Arg::Str("Hall")}),
    };
    for (const auto& m : desktop) peer.send(m, in->port);
    peer.send(encode("/qv/note_on", std::vector<Arg>{Arg::Int(38), Arg::Int(100)}), in->port);
    peer.send(encode("/qv/all_notes_off", {}), in->port);
    peer.send(encode("/qv/nothing", {}), in->port);
    for (int i = 0; i < 400 && in->messages->load() + in->ignored->load() < desktop.size() + 3; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(in->ignored->load(), desktop.size() + 1);
    EXPECT_EQ(in->messages->load(), 2u);
    EXPECT_EQ(player->events.load(), 1);
    EXPECT_EQ(player->all_offs.load(), 1);
    // Nothing was queued for a tick that never comes.
    EXPECT_FALSE(in->videos->take() || in->renders->take() || in->channel_asks->take() || in->levels->take() ||
                 in->presets->take() || in->spaces->take());
    EXPECT_EQ(in->dropped(), 0u);
}

}  // namespace
