// The OSC address table, bundle timing, limiting reports, the MIDI route and the running
// listener, with a recording stand-in for the player and real loop-back sockets.
#include <gtest/gtest.h>

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel/osc/ask.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/osc/limiting_report.hpp"
#include "rhombel/osc/live_out.hpp"
#include "rhombel/osc/osc_in.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/timing.hpp"
#include "rhombel/player/parse_midi.hpp"
#include "rhombel/sys/linux/socket_owner.hpp"

namespace rhombel::osc {
namespace {

using namespace std::chrono_literals;
using rhombel_core::midi::EventKind;
using Clock = std::chrono::steady_clock;

// Tests the OSC server from the inside out: first the parts that need no socket (ask(), timing(),
// the limiting reports, colour answers, parse_midi), then the MIDI route with recording sinks,
// then a running listener. There a Peer sends encoded datagrams over loop-back, and the server's
// threads call the FakePlayer, answer the peer or fill inboxes. As that happens on other threads,
// the tests poll counters, inboxes or the peer's socket with a time limit before they compare. The
// last part is about which user sent a request; some of its tests fork a child that gives up root,
// and are skipped without root.
Message msg(std::string address, std::vector<Arg> args) { return {std::nullopt, std::move(address), std::move(args)}; }
Arg I(std::int32_t v) { return Arg::Int(v); }
Arg F(float v) { return Arg::Float(v); }
Arg S(std::string v) { return Arg::Str(std::move(v)); }

// The low four bits of the first byte are the channel counted from 0, so 0x99 is a note-on on
// channel 10.
Ask::Request midi(std::uint8_t s, std::uint8_t a, std::uint8_t b) { return Ask::Midi{{s, a, b}}; }

TEST(OscAsk, AddressTable) {
    struct Case {
        Message m;
        Ask::Request want;
    };
    // An infinite number makes the whole message Ignored; it is not pulled to 127 as a large
    // finite one is.
    const float inf = INFINITY;
    // Note numbers and velocities are rounded with halves away from zero and then held to 0..127:
    // 60.5 gives 61, -60.5 gives 0, 300 gives 127. The channel counts from 1 and is held to 1..16
    // in notes, so 17 becomes 0x9F and 0 becomes 0x90. /qv/level is stricter with its channel: 17
    // or 2.5 makes the message Ignored, while its level is held to -60..12. Addresses are matched
    // with their case.
    const Case cases[] = {
        {msg("/qv/note_on", {I(60), I(100)}), midi(0x90, 60, 100)},
        {msg("/qv/note_on", {F(60.5f), I(100)}), midi(0x90, 61, 100)},
        {msg("/qv/note_on", {F(-60.5f), I(100)}), midi(0x90, 0, 100)},
        {msg("/qv/note_on", {I(-5), I(300), I(17)}), midi(0x9F, 0, 127)},
        {msg("/qv/note_on", {I(38), I(90), I(0)}), midi(0x90, 38, 90)},
        {msg("/qv/note_on", {I(38), I(90), I(10)}), midi(0x99, 38, 90)},
        {msg("/qv/note_on", {I(60)}), Ask::Ignored{}},
        {msg("/qv/note_on", {I(60), S("x"), I(100)}), Ask::Ignored{}},
        {msg("/qv/note_on", {I(60), F(inf)}), Ask::Ignored{}},
        {msg("/QV/note_on", {I(60), I(100)}), Ask::Ignored{}},
        {msg("/qv/note_off", {I(60)}), midi(0x80, 60, 0)},
        {msg("/qv/note_off", {I(60), I(2)}), midi(0x81, 60, 0)},
        {msg("/qv/note_off", {}), Ask::Ignored{}},
        {msg("/qv/cc", {I(64), I(127), I(3)}), midi(0xB2, 64, 127)},
        {msg("/qv/cc", {I(64)}), Ask::Ignored{}},
        {msg("/qv/all_notes_off", {S("anything")}), Ask::AllOff{}},
        {msg("/qv/ping", {}), Ask::Ping{}},
        {msg("/qv/make_video", {S("a.mid"), I(1)}), Ask::MakeVideo{{S("a.mid"), I(1)}}},
        {msg("/qv/make_video", {I(1)}), Ask::Ignored{}},
        {msg("/qv/cancel_video", {}), Ask::CancelVideo{}},
        {msg("/qv/picture_color", {S("p.png"), S("x")}), Ask::PictureColour{{S("p.png"), S("x")}}},
        {msg("/qv/picture_color", {}), Ask::Ignored{}},
        {msg("/qv/space", {S("Hall")}), Ask::Space{"Hall"}},
        {msg("/qv/space", {I(3)}), Ask::Ignored{}},
        {msg("/qv/limiting", {I(1)}), Ask::Limiting{true}},
        {msg("/qv/limiting", {F(0.2f)}), Ask::Limiting{false}},
        {msg("/qv/limiting", {}), Ask::Ignored{}},
        {msg("/qv/presets", {}), PresetAsk{PresetAsk::Kind::List, "", 0, false, {}}},
        {msg("/qv/presets", {F(2.6f)}), PresetAsk{PresetAsk::Kind::List, "", 3, false, {}}},
        {msg("/qv/presets", {F(1e20f)}), PresetAsk{PresetAsk::Kind::List, "", 2147483647, false, {}}},
        {msg("/qv/preset", {S("Jazz"), I(2), F(1.0f)}), PresetAsk{PresetAsk::Kind::Set, "Jazz", 2, true, {}}},
        {msg("/qv/preset", {S("Jazz"), S("x"), F(0.9f)}), PresetAsk{PresetAsk::Kind::Set, "Jazz", 0, false, {}}},
        {msg("/qv/preset", {}), Ask::Ignored{}},
        {msg("/qv/level", {I(20), I(3)}), Level{2, 12.0f}},
        {msg("/qv/level", {F(-100.0f), F(16.0f)}), Level{15, -60.0f}},
        {msg("/qv/level", {I(-3), F(2.5f)}), Ask::Ignored{}},
        {msg("/qv/level", {I(-3), I(17)}), Ask::Ignored{}},
        {msg("/qv/level", {I(-3)}), Ask::Ignored{}},
        {msg("/qv/render", {S("a.mid")}), Ask::Ignored{}},
        {msg("/qv/render", {S("a.mid"), I(2)}), Ask::Ignored{}},
        {msg("/qv/unknown", {}), Ask::Ignored{}},
    };
    // The difference of the pointers is the row's index. It needs c to be a reference into cases;
    // a copy would give a meaningless number.
    for (const auto& c : cases) EXPECT_TRUE(ask(c.m) == c.want) << c.m.address << " case " << (&c - cases);
}

TEST(OscAsk, ChannelsAndRenders) {
    struct ChannelsCase {
        std::vector<Arg> args;
        // Empty when the list as a whole is refused.
        std::optional<std::vector<std::uint8_t>> want;
    };
    // Channels come in counted from 1 and are kept counted from 0: 1, 2.0 and 16 give 0, 1 and 15.
    // One bad entry, such as 0 or 2.5, spoils the whole list instead of being left out, and an
    // empty list is no list either.
    const ChannelsCase channels[] = {
        {{}, std::nullopt},
        {{I(1), I(0)}, std::nullopt},
        {{I(1), F(2.0f), I(16)}, std::vector<std::uint8_t>{0, 1, 15}},
        {{F(2.5f)}, std::nullopt},
    };
    for (const auto& c : channels) {
        auto r = ask(msg("/qv/channels", c.args));
        // Even a bad list stays a ChannelsAsk and does not turn into Ignored. The check must stop
        // the test here, since std::get throws on another alternative.
        ASSERT_TRUE(std::holds_alternative<ChannelsAsk>(r));
        EXPECT_EQ(std::get<ChannelsAsk>(r).channels, c.want);
    }
    struct RenderCase {
        std::vector<Arg> args;
        std::int32_t id;
        std::optional<double> rate;
        std::optional<float> level;
    };
    // The arguments after the two paths are optional and a bad one does not spoil the request: a
    // text as id gives 0, and a rate of 4000 is left out as if not given. 6.5 rounds to the id 7,
    // and the level is held to -60..12.
    const RenderCase renders[] = {
        {{S("a.mid"), S("o.wav")}, 0, std::nullopt, std::nullopt},
        {{S("a.mid"), S("o.wav"), I(7), F(48000.0f), F(-3.0f)}, 7, 48000.0, -3.0f},
        {{S("a.mid"), S("o.wav"), F(6.5f), I(4000), F(-100.0f)}, 7, std::nullopt, -60.0f},
        {{S("a.mid"), S("o.wav"), S("x"), I(192000), I(20)}, 0, 192000.0, 12.0f},
    };
    for (const auto& c : renders) {
        auto r = ask(msg("/qv/render", c.args));
        ASSERT_TRUE(std::holds_alternative<RenderAsk>(r));
        const auto& got = std::get<RenderAsk>(r);
        EXPECT_EQ(got.midi, "a.mid");
        EXPECT_EQ(got.out, "o.wav");
        EXPECT_EQ(got.id, c.id);
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(got.level, c.level);
    }
}

TEST(OscTiming, BundleDelay) {
    // A fixed time with a fraction a double holds exactly, so the results do not depend on the
    // clock of the machine.
    const double now = 1'700'000'000.25;  // Unix seconds
    // Makes a 64-bit time tag: whole seconds in the high half, the fraction times 2^32 in the low
    // half. For a whole number of seconds ahead the fraction is .25, which becomes 0x40000000.
    auto tag = [&](double ahead) {
        const double ntp = now + NTP_UNIX_OFFSET + ahead;
        const double whole = std::floor(ntp);
        return (static_cast<std::uint64_t>(whole) << 32) | static_cast<std::uint64_t>((ntp - whole) * 0x1p32);
    };
    EXPECT_EQ(timing(std::nullopt, now, 48000).offset, 0u);
    const Timing two = timing(tag(2.0), now, 48000);
    // 2 s at 48000 frames a second are 96000 frames; the tolerance of one frame allows for
    // rounding on the way through the tag.
    EXPECT_NEAR(static_cast<double>(two.offset), 96000.0, 1.0);
    EXPECT_NEAR(std::chrono::duration<double>(two.delay).count(), 2.0, 1e-6);
    // Two hours ahead is too far: the note gets no delay at all, rather than a long one or the
    // longest allowed.
    EXPECT_EQ(timing(tag(7200.0), now, 48000).offset, 0u);
    // A time that has passed counts as now. The difference must not go negative, because offset is
    // compared as an unsigned count and would become huge.
    EXPECT_EQ(timing(tag(-1.0), now, 48000).offset, 0u);
    EXPECT_EQ(timing(tag(-1.0), now, 48000).delay, Clock::duration::zero());
}

TEST(OscLimiting, ReportsWhileLimiting) {
    // One object runs through all steps and remembers what it last reported, so the rows depend on
    // their order.
    LimitingReports r;
    struct Step {
        float reduction;
        bool subscribed;
        std::optional<float> sent;
    };
    // Values are reported to a tenth: 0.05 goes out as 0.1, while 0.04 counts as no limiting. When
    // the reduction falls back, a single 0.0 is sent and then nothing more. The last row shows why
    // forgetting matters: had the 2.0 still been remembered, the 0.0 would be reported to a new
    // subscriber who never saw the limiting.
    const Step steps[] = {
        {0.04f, true, std::nullopt}, {0.05f, true, 0.1f},         {3.2f, true, 3.2f},
        {0.1f, true, 0.1f},          {0.04f, true, 0.0f},         {0.04f, true, std::nullopt},
        {2.0f, true, 2.0f},          {2.0f, false, std::nullopt},  // unsubscribed: nothing, and forgotten
        {0.0f, true, std::nullopt},
    };
    for (const auto& s : steps) {
        const auto got = r.cycle(s.reduction, s.subscribed);
        // Stops at the first mismatch, since later steps build on this one. It also makes sure
        // that s.sent holds a value wherever got does.
        ASSERT_EQ(got.has_value(), s.sent.has_value()) << s.reduction;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *s.sent);
        }
    }
}

// Colours are written with two capital hex digits a part, with a leading zero where needed: 1, 10
// and 171 give 01, 0A and AB. A failure keeps its text. For a missing picture the text has the
// file name, not the folder it was looked for in.
TEST(OscPictureColour, Answers) {
    using A = std::pair<std::string, std::string>;
    EXPECT_EQ(colour_answer(Colour{255, 0, 128}), (A{"color", "#FF0080"}));
    EXPECT_EQ(colour_answer(Colour{1, 10, 171}), (A{"color", "#010AAB"}));
    EXPECT_EQ(colour_answer(rhombel_core::fail_text("no")), (A{"failed", "no"}));
    // The photo checks come first: a missing picture is refused with their words.
    EXPECT_EQ(colour_answer(vivid_colour_finder()("/nonexistent/rhombel/x.png")),
              (A{"failed", "The background picture x.png isn't there any more."}));
}

TEST(ParseMidi, Kinds) {
    using V = std::vector<EventKind>;
    // Copies the kinds into a vector, so that results of different lengths compare with plain
    // lists.
    auto p = [](std::vector<std::uint8_t> b) {
        const auto kinds = player::parse_midi(b);
        return V(kinds.begin(), kinds.end());
    };
    EXPECT_EQ(p({0x93, 38, 100}), V{EventKind::NoteOn(38, 100)});
    // A note-on with velocity 0 is a note-off, as MIDI has it.
    EXPECT_EQ(p({0x90, 38, 0}), V{EventKind::NoteOff(38)});
    // Keys run from 21 to 108, the 88 of a piano. 20 and 109 lie just outside and give nothing,
    // for note-on and note-off alike.
    EXPECT_EQ(p({0x90, 20, 100}), V{});
    EXPECT_EQ(p({0x80, 109, 0}), V{});
    EXPECT_EQ(p({0xB0, 64, 127}), V{EventKind::Sustain(127)});
    // Controller 121 gives Brushes(0) whatever its value byte, here 9.
    EXPECT_EQ(p({0xB0, 121, 9}), V{EventKind::Brushes(0)});
    EXPECT_EQ(p({0xC0, 5}), V{});
    EXPECT_EQ(p({}), V{});
    const V all = p({0xB5, 123, 0});
    // All notes off is spelled out: 88 note-offs for the keys 21 to 108 at places 0 to 87, then
    // four more kinds, the last of them AllOff.
    ASSERT_EQ(all.size(), 92u);
    EXPECT_EQ(all.front(), EventKind::NoteOff(21));
    EXPECT_EQ(all[87], EventKind::NoteOff(108));
    EXPECT_EQ(all.back(), EventKind::AllOff());
}

// A MIDI output that records what it is sent and when.
struct Taken {
    // Guards sent, which the route's thread fills while the test reads.
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::array<std::uint8_t, 3>>> sent;
    // Gives a copy, so the caller compares without holding the lock. It takes the mutex itself:
    // calling it with the mutex held would deadlock.
    std::vector<std::array<std::uint8_t, 3>> bytes() {
        std::lock_guard lock(mutex);
        std::vector<std::array<std::uint8_t, 3>> out;
        out.reserve(sent.size());
        for (const auto& s : sent) out.push_back(s.second);
        return out;
    }
};
// The route owns the sink and destroys it when it changes. What was recorded is shared with the
// test and outlives the sink.
class RecordingSink : public midiout::Sink {
public:
    explicit RecordingSink(std::shared_ptr<Taken> t) : taken_(std::move(t)) {}
    bool send(std::array<std::uint8_t, 3> m) noexcept override {
        std::lock_guard lock(taken_->mutex);
        // The time is taken under the lock, so the times in sent do not go backwards.
        taken_->sent.emplace_back(Clock::now(), m);
        return true;
    }

private:
    std::shared_ptr<Taken> taken_;
};

// What a port is sent when its route ends: for each of the 16 channels the pedal up (controller
// 64), then all notes off (123), 32 messages together. The pedal comes first because an instrument
// may go on sounding released notes while it is held.
std::vector<std::array<std::uint8_t, 3>> closing() {
    std::vector<std::array<std::uint8_t, 3>> out;
    for (std::uint8_t c = 0; c < 16; ++c) {
        out.push_back({static_cast<std::uint8_t>(0xB0 + c), 64, 0});
        out.push_back({static_cast<std::uint8_t>(0xB0 + c), 123, 0});
    }
    return out;
}

THREADED_TEST(OscRoute, SendsAtDueInstantsAndClosesTheOldPort) {
    LiveOut out;
    auto first = std::make_shared<Taken>(), second = std::make_shared<Taken>();
    reroute(out, std::make_unique<RecordingSink>(first));
    ASSERT_TRUE(out.routing.load());
    const auto t0 = Clock::now();
    // Queued out of order on purpose: 38 is due first though sent second, and 40 and 41 are due at
    // the same instant, where the order of sending has to hold.
    out.send(t0 + 300ms, {0x90, 40, 1});
    out.send(t0, {0x90, 38, 2});
    out.send(t0 + 300ms, {0x90, 41, 3});
    // Leaves 200 ms after the last due instant, so that the notes are out before the route changes
    // and pending ones would be dropped.
    std::this_thread::sleep_for(500ms);
    reroute(out, std::make_unique<RecordingSink>(second));
    {
        std::lock_guard lock(first->mutex);
        // The three entries must be there before they are indexed below. The closing messages may
        // already follow them.
        ASSERT_GE(first->sent.size(), 3u);
        // The first limit has slack for a slow machine. The second has none: a message may come
        // late but not before it is due.
        EXPECT_LT(first->sent[0].first - t0, 100ms);
        EXPECT_GE(first->sent[1].first - t0, 300ms);
    }
    // By due time, not by order of sending. The closing messages of the old port come right after,
    // and are there as soon as reroute() has returned.
    auto want = std::vector<std::array<std::uint8_t, 3>>{{0x90, 38, 2}, {0x90, 40, 1}, {0x90, 41, 3}};
    const auto c = closing();
    want.insert(want.end(), c.begin(), c.end());
    EXPECT_EQ(first->bytes(), want);
    // Pending messages are dropped when the route goes; only the closing messages follow.
    out.send(Clock::now() + 10s, {0x90, 50, 1});
    // The note due in 10 s is still waiting here. The second sink gets the closing messages and
    // not that note, and the call does not wait for it to fall due.
    reroute(out, nullptr);
    EXPECT_FALSE(out.routing.load());
    EXPECT_EQ(second->bytes(), c);
    out.send(Clock::now(), {0x90, 50, 1});  // no route: dropped
}

// A player stand-in: records the events and all-offs it is sent; the reduction is set by
// the test.
class FakePlayer : public PlayerSide {
public:
    // A fixed "now" in frames: an event at 1000 was meant at once, and one in a bundle lands at
    // 1000 plus its delay in frames.
    std::uint64_t stamp() const noexcept override { return 1000; }
    double rate() const noexcept override { return 48000; }
    // Called from the server's thread, hence the lock. Tests take the same mutex before they look
    // at events.
    void event(std::uint64_t time, std::uint8_t channel, EventKind kind) noexcept override {
        std::lock_guard lock(mutex);
        events.push_back({time, channel, kind});
    }
    void all_off() noexcept override { all_offs.fetch_add(1); }
    // With for_all set, velocities are halved, so 100 arriving as 50 proves that the server asked
    // for the player's velocity.
    std::uint8_t velocity(std::uint8_t v) noexcept override { return for_all ? static_cast<std::uint8_t>(v / 2) : v; }
    // Reading clears the value, so one assignment by a test is seen by one reading and the next
    // one gets 0.
    float take_reduction() noexcept override { return reduction.exchange(0); }

    struct Got {
        std::uint64_t time;
        std::uint8_t channel;
        EventKind kind;
        friend bool operator==(const Got&, const Got&) = default;
    };
    std::mutex mutex;
    std::vector<Got> events;
    std::atomic<int> all_offs{0};
    std::atomic<float> reduction{0};
    std::atomic<bool> for_all{false};
};

// A bound peer socket that sends to the server and receives its answers.
struct Peer {
    sys::linux::UdpSocket socket = *sys::linux::UdpSocket::bind_loopback(0);
    void send(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
        // A fatal assertion leaves just this helper, not the calling test, which goes on and fails
        // at its next check.
        ASSERT_TRUE(socket.send_to(bytes, sys::linux::SocketAddress::loopback(port)));
    }
    // Waits at most `wait` for one message.
    std::optional<Message> receive(unsigned wait_ms = 1000) {
        (void)socket.set_receive_timeout(wait_ms);
        // Larger than any UDP datagram can be, so an answer is not cut off.
        std::vector<std::uint8_t> buf(65536);
        sys::linux::SocketAddress from;
        const auto n = socket.receive(buf, from);
        if (n <= 0) return std::nullopt;
        std::vector<Message> got;
        element(std::span(buf.data(), static_cast<std::size_t>(n)), std::nullopt, got, 0);
        // Exactly one message is expected in a datagram. A bundle of two, or bytes that do not
        // read as OSC, look to the caller like no answer.
        if (got.size() != 1) return std::nullopt;
        return got[0];
    }
};

// Polls for about one second (200 times 5 ms) and gives nothing after that. It looks before it
// sleeps, so a request that is already there is returned at once.
template <class T>
std::optional<T> wait_take(Inbox<T>& inbox) {
    for (int i = 0; i < 200; ++i) {
        if (auto v = inbox.take()) return v;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// A server on a port of the system's choice; "red.png" has the colour #FF0080, every other
// picture is refused.
OscIn start(std::shared_ptr<FakePlayer> player) {
    // Finds colours without reading files, so the picture tests need none. The error text carries
    // the path, which lets a test follow it into the answer.
    ColourFinder finder = [](const std::string& path) -> rhombel_core::Result<Colour> {
        if (path == "red.png") return Colour{255, 0, 128};
        return rhombel_core::fail("the picture {} cannot be read", path);
    };
    auto r = listen(std::move(player), 0, "Rhombel", finder);
    // An exception, because the fatal assertions of googletest need a function that returns void.
    // It fails the test just as well.
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
}

// The order of the members matters: player has to exist before start(player) runs, and on the way
// out in goes first, so the server stops while the test's player is still there.
struct Server {
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    OscIn in = start(player);
};

THREADED_TEST(OscServer, PingNotesAndCounters) {
    Server s;
    s.player->for_all = true;  // the stand-in's table halves every velocity
    Peer peer;
    peer.send(encode("/qv/ping", std::vector<Arg>{I(5), S("x")}), s.in.port);
    auto pong = peer.receive();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->address, "/qv/pong");
    // The pong has a number and the server's name first, then the ping's own arguments unchanged,
    // by which a sender can match answers to its pings.
    EXPECT_EQ(pong->args, (std::vector<Arg>{I(12), S("Rhombel"), I(5), S("x")}));

    // A timed bundle 2 s ahead, then an untimed note, a note outside the keys and one ignored message.
    const double ntp = unix_now() + NTP_UNIX_OFFSET + 2.0;
    const std::uint64_t tag =
        (static_cast<std::uint64_t>(ntp) << 32) | static_cast<std::uint64_t>((ntp - std::floor(ntp)) * 0x1p32);
    // This is the bare note-on message; the bundle around it is b, built below.
    auto bundle = encode("/qv/note_on", std::vector<Arg>{I(38), I(100), I(10)});
    std::vector<std::uint8_t> b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    // Time tag and element size go in highest byte first, 8 and 4 bytes, as OSC bundles want them.
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(bundle.size() >> (8 * i)));
    b.insert(b.end(), bundle.begin(), bundle.end());
    peer.send(b, s.in.port);
    peer.send(encode("/qv/note_on", std::vector<Arg>{I(40), I(100)}), s.in.port);
    peer.send(encode("/qv/note_on", std::vector<Arg>{I(10), I(100)}), s.in.port);
    peer.send(encode("/qv/note_on", std::vector<Arg>{I(40)}), s.in.port);
    peer.send(encode("/qv/all_notes_off", {}), s.in.port);
    // Five datagrams after the ping are counted: four in messages and one in ignored. The ping is
    // in neither count. The note 10 is a valid message and counts, although it lies outside the
    // keys and gives no event.
    for (int i = 0; i < 200 && s.in.messages->load() + s.in.ignored->load() < 5; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(s.in.messages->load(), 4u);
    EXPECT_EQ(s.in.ignored->load(), 1u);
    EXPECT_EQ(s.player->all_offs.load(), 1);
    std::lock_guard lock(s.player->mutex);
    // Events stand in the order of arrival, so the note that sounds 2 s later is first.
    ASSERT_EQ(s.player->events.size(), 2u);
    // The delay is measured when the datagram is read: short by the time it waited, never long.
    EXPECT_LE(s.player->events[0].time, 1000u + 96000u);
    // Allows the datagram to have waited 0.2 s: 48000 / 5 = 9600 frames, so the time must be above
    // 87400 and at most 97000.
    EXPECT_GT(s.player->events[0].time, 1000u + 96000u - 48000u / 5);
    // Channel 10 in the message is 9 for the player, which counts from 0.
    EXPECT_EQ(s.player->events[0].channel, 9);
    EXPECT_EQ(s.player->events[0].kind, EventKind::NoteOn(38, 50));
    // Without a bundle time the event gets the player's stamp itself, and without a channel
    // argument it goes to channel 0.
    EXPECT_EQ(s.player->events[1], (FakePlayer::Got{1000, 0, EventKind::NoteOn(40, 50)}));
}

// These requests are not carried out by the listener: it sorts them into one inbox a kind, from
// which the test takes them as the tick would. Order is kept within an inbox, so making a video
// and cancelling it share one and cannot change places.
THREADED_TEST(OscServer, QueuesRequestsForTheTick) {
    Server s;
    Peer peer;
    peer.send(encode("/qv/make_video", std::vector<Arg>{S("song.mid")}), s.in.port);
    peer.send(encode("/qv/cancel_video", {}), s.in.port);
    peer.send(encode("/qv/render", std::vector<Arg>{S("a.mid"), S("o.wav"), I(7)}), s.in.port);
    peer.send(encode("/qv/channels", std::vector<Arg>{I(1), I(2)}), s.in.port);
    peer.send(encode("/qv/level", std::vector<Arg>{F(-6.0f), I(1)}), s.in.port);
    peer.send(encode("/qv/preset", std::vector<Arg>{S("Jazz")}), s.in.port);
    peer.send(encode("/qv/space", std::vector<Arg>{S("Hall")}), s.in.port);
    auto v1 = wait_take(*s.in.videos);
    auto v2 = wait_take(*s.in.videos);
    // Both must be there before they are looked into below.
    ASSERT_TRUE(v1 && v2);
    EXPECT_FALSE(v1->cancel);
    EXPECT_EQ(v1->args, std::vector<Arg>{S("song.mid")});
    EXPECT_TRUE(v2->cancel);
    auto r = wait_take(*s.in.renders);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 7);
    // A request carries the address it came from, which is what lets it be answered later, when
    // the listener has long gone on to other datagrams.
    EXPECT_EQ(r->from.port(), *peer.socket.local_port());
    auto c = wait_take(*s.in.channel_asks);
    ASSERT_TRUE(c && c->channels);
    EXPECT_EQ(*c->channels, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(wait_take(*s.in.levels), (Level{0, -6.0f}));
    auto p = wait_take(*s.in.presets);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Jazz");
    auto sp = wait_take(*s.in.spaces);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->name, "Hall");

    // The answers reach the asker from a fresh socket.
    r->answer("done", "2.5 s, 1 layer");
    auto rendered = peer.receive();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->address, "/qv/rendered");
    // The caller passes the state and a text; the request adds its id in front and its output path
    // between them.
    EXPECT_EQ(rendered->args, (std::vector<Arg>{I(7), S("done"), S("o.wav"), S("2.5 s, 1 layer")}));
    p->answer("/qv/preset_error", std::vector<Arg>{S("no preset")});
    auto pe = peer.receive();
    ASSERT_TRUE(pe);
    EXPECT_EQ(pe->address, "/qv/preset_error");
}

// Nobody takes from an inbox here: picture requests are answered by the server itself. The
// finder's error text reaches the asker word for word after "failed".
THREADED_TEST(OscServer, PictureColours) {
    Server s;
    Peer peer;
    peer.send(encode("/qv/picture_color", std::vector<Arg>{S("red.png")}), s.in.port);
    auto a = peer.receive();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address, "/qv/picture_color");
    EXPECT_EQ(a->args, (std::vector<Arg>{S("color"), S("#FF0080")}));
    peer.send(encode("/qv/picture_color", std::vector<Arg>{S("notes.txt")}), s.in.port);
    auto b = peer.receive();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->args, (std::vector<Arg>{S("failed"), S("the picture notes.txt cannot be read")}));
}

// A burst beyond the picture pool's queue: each request is answered, those that find the
// pool full at once with "busy", the rest with their colour once the pool gets to them.
THREADED_TEST(OscServer, EveryPictureRequestOfABurstIsAnswered) {
    std::promise<void> go;
    const std::shared_future<void> going = go.get_future().share();
    // Holds each pool thread until the go, so the pool fills up and stays full for as long as the
    // test wants. A shared future lets several threads wait for the one promise.
    ColourFinder held = [going](const std::string&) -> rhombel_core::Result<Colour> {
        going.wait();
        return Colour{255, 0, 128};
    };
    auto in = listen(std::make_shared<FakePlayer>(), 0, "Rhombel", held);
    // The pool's threads are let go before the server is dropped, whatever fails below.
    struct Release {
        // Declared after in, so it is destroyed before it. Otherwise a failed assertion would
        // leave the server waiting for threads that wait for a go that does not come.
        std::promise<void>& go;
        bool gone = false;
        void now() {
            // The value can be set once; a second time would throw, and from the destructor that
            // would end the program. The flag makes now() harmless after an earlier call.
            if (!std::exchange(gone, true)) go.set_value();
        }
        ~Release() { now(); }
    } release{go};
    ASSERT_TRUE(in) << in.error();
    Peer peer;
    // Must stay above PICTURE_THREADS + PICTURE_CAPACITY, or the unsigned difference in the loop
    // below would wrap round to a huge number.
    constexpr std::size_t burst = 40;
    for (std::size_t i = 0; i < burst; ++i)
        peer.send(encode("/qv/picture_color", std::vector<Arg>{S("red.png")}), in->port);
    const std::vector<Arg> busy = {S("busy"), S("Rhombel is busy with other pictures; ask again in a moment.")};
    const std::vector<Arg> colour = {S("color"), S("#FF0080")};
    // No colour is found before the go, so the first answers are all "busy".
    std::size_t busy_answers = 0, colours = 0;
    // Before the go the pool can hold at most one picture a thread and PICTURE_CAPACITY in its
    // queue. So at least the rest of the burst has to be turned away, and this loop counts on no
    // more than that.
    for (; busy_answers < burst - PICTURE_THREADS - PICTURE_CAPACITY; ++busy_answers) {
        auto a = peer.receive(5000);
        ASSERT_TRUE(a) << "after " << busy_answers << " busy answers";
        EXPECT_EQ(a->args, busy);
    }
    release.now();
    while (busy_answers + colours < burst) {
        auto a = peer.receive(5000);
        ASSERT_TRUE(a) << busy_answers << " busy answers and " << colours << " colours";
        EXPECT_EQ(a->address, "/qv/picture_color");
        // More busy answers may still come: if the queue filled before the threads had taken their
        // first pictures, fewer than the full number were accepted.
        if (a->args == busy) {
            ++busy_answers;
        } else {
            EXPECT_EQ(a->args, colour);
            ++colours;
        }
    }
    // The queue at least was filled, whether or not the threads took their share in time.
    EXPECT_GE(colours, PICTURE_CAPACITY);
    // Waits a little longer to catch a request that was answered twice.
    EXPECT_FALSE(peer.receive(100)) << "one answer a request";
}

THREADED_TEST(OscServer, LimitingReportsFollowTheSubscriber) {
    Server s;
    Peer first, second;
    first.send(encode("/qv/limiting", std::vector<Arg>{I(1)}), s.in.port);
    // The subscription has to arrive first. Reading the reduction clears it, so a value set too
    // early could be used up before anyone was there to be told.
    std::this_thread::sleep_for(50ms);
    s.player->reduction = 3.2f;
    auto r = first.receive(1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, "/qv/limiting_db");
    EXPECT_EQ(r->args, (std::vector<Arg>{F(3.2f), S("Rhombel")}));
    auto zero = first.receive(1000);  // the reduction fell back: one report of 0
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->args[0], F(0.0f));
    // A second subscriber, without the first having signed off: from here on the test expects the
    // reports at this peer.
    second.send(encode("/qv/limiting", std::vector<Arg>{I(1)}), s.in.port);
    std::this_thread::sleep_for(50ms);
    s.player->reduction = 1.0f;
    ASSERT_TRUE(second.receive(1000));
    // Off from any sender stops them.
    first.send(encode("/qv/limiting", std::vector<Arg>{I(0)}), s.in.port);
    // Lets reports that were already on their way arrive, and the loop below throws them away.
    // What comes after that would be a new report, which is what the last line rules out.
    std::this_thread::sleep_for(250ms);
    while (second.receive(50)) {
    }
    s.player->reduction = 5.0f;
    EXPECT_FALSE(second.receive(300));
}

THREADED_TEST(OscServer, RoutesNotesWhileRouted) {
    Server s;
    Peer peer;
    auto taken = std::make_shared<Taken>();
    // With a route set, notes go to this sink instead of the player.
    s.in.route(std::make_unique<RecordingSink>(taken));
    s.player->for_all = true;
    peer.send(encode("/qv/note_on", std::vector<Arg>{I(38), I(100), I(2)}), s.in.port);
    peer.send(encode("/qv/note_on", std::vector<Arg>{I(109), I(100)}), s.in.port);
    peer.send(encode("/qv/cc", std::vector<Arg>{I(64), I(127)}), s.in.port);
    peer.send(encode("/qv/all_notes_off", {}), s.in.port);
    // 18 messages: the note, the controller and one all-notes-off for each of the 16 channels. The
    // note 109 is outside the keys and adds none.
    for (int i = 0; i < 200 && taken->bytes().size() < 18; ++i) std::this_thread::sleep_for(5ms);
    auto got = taken->bytes();
    ASSERT_EQ(got.size(), 18u);
    // Channel 2 gives 0x91, and the velocity is 50 because the player's halving applies to routed
    // notes too.
    EXPECT_EQ(got[0], (std::array<std::uint8_t, 3>{0x91, 38, 50}));
    EXPECT_EQ(got[1], (std::array<std::uint8_t, 3>{0xB0, 64, 127}));
    EXPECT_EQ(got[2], (std::array<std::uint8_t, 3>{0xB0, 123, 0}));
    EXPECT_EQ(got[17], (std::array<std::uint8_t, 3>{0xBF, 123, 0}));
    {
        std::lock_guard lock(s.player->mutex);
        EXPECT_TRUE(s.player->events.empty());
    }
    // The all-notes-off went to the route as well; the player is not told.
    EXPECT_EQ(s.player->all_offs.load(), 0);
    // Stopping the server while routed closes the route first: its closing messages are sent
    // by the time the handle is gone.
    { OscIn gone = std::move(s.in); }
    got = taken->bytes();
    // 32 more, the pedal and all-notes-off messages of closing(), follow the 18 without a wait,
    // since the server had stopped before the list was read again.
    ASSERT_EQ(got.size(), 18u + 32u);
    EXPECT_EQ(std::vector(got.begin() + 18, got.end()), closing());
}

THREADED_TEST(OscServer, BindErrorsAndStop) {
    Server s;
    // The port is still held by the first server, so listen() has to give an error and not a
    // second listener. The empty colour finder does not matter, as no request is sent.
    auto again = listen(std::make_shared<FakePlayer>(), s.in.port, "Rhombel", {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), fmt::format("port {} is in use by another program", s.in.port));
    // Stopping joins both threads promptly and frees the port.
    const std::uint16_t port = s.in.port;
    const auto t0 = Clock::now();
    { OscIn gone = std::move(s.in); }
    EXPECT_LT(Clock::now() - t0, 1s);
    // Succeeds only if the first server has let go of the port. The new server is a temporary and
    // stops at the end of this statement.
    EXPECT_TRUE(listen(std::make_shared<FakePlayer>(), port, "Rhombel", {}));
}

THREADED_TEST(OscServer, AFloodIsBounded) {
    Server s;
    Peer peer;
    // Far more requests than the inboxes hold, and nobody takes them. A busy machine's
    // kernel drops datagrams of its own when the listener falls behind, so the peer keeps
    // sending in bursts until the server itself has had to turn some away.
    const auto bytes = encode("/qv/space", std::vector<Arg>{S("Hall")});
    // Keeps the test from running for good if nothing is turned away; the check after the loop
    // then fails.
    const auto deadline = Clock::now() + 20s;
    while (s.in.dropped() == 0 && Clock::now() < deadline) {
        // Failed sends do not matter, as more follow until the server has dropped one.
        for (int i = 0; i < 200; ++i) (void)peer.socket.send_to(bytes, sys::linux::SocketAddress::loopback(s.in.port));
        std::this_thread::sleep_for(2ms);
    }
    // Stop the server before counting, so that nothing is still arriving while the inbox
    // is emptied.
    EXPECT_GT(s.in.dropped(), 0u);
    // A second hold on the inbox, which has to be read after the server and its handle are gone.
    const auto spaces = s.in.spaces;
    { OscIn gone = std::move(s.in); }
    std::size_t queued = 0;
    while (spaces->take()) ++queued;
    // However many requests were sent, no more than the inbox's capacity were kept.
    EXPECT_LE(queued, ASK_CAPACITY);
}

// ---------------------------------------------------------------- who sent a request

TEST(OscAsk, WhichRequestsNeedTheOwnUserAndHowTheyAreRefused) {
    RenderAsk render;
    render.midi = "a.mid";
    // The byte 0xFF is not UTF-8, and the reader drops a message with such a text. The expected
    // answer therefore has the replacement character (EF BF BD) in its place, so that the asker
    // can read the refusal.
    render.out = "o\xFF.wav";
    render.id = 7;
    const std::string why = "not yours";
    struct Case {
        Ask::Request request;
        // Whether the request needs a sender of the user the server runs as.
        bool guarded;
        std::optional<Answer> answer;
    };
    // Playing notes and pinging are open to every local user; what acts on files, settings or
    // reports is not. Each refusal has the form of the request's normal answer, so a render gives
    // back its id and path. Cancelling a video, setting a level and asking for limiting reports
    // are refused without an answer.
    const Case cases[] = {
        {Ask::Midi{{0x90, 60, 100}}, false, std::nullopt},
        {Ask::AllOff{}, false, std::nullopt},
        {Ask::Ping{}, false, std::nullopt},
        {Ask::Ignored{}, false, std::nullopt},
        {render, true, Answer{"/qv/rendered", {I(7), S("error"), S("o\xEF\xBF\xBD.wav"), S(why)}}},
        {PresetAsk{PresetAsk::Kind::Set, "file:/x.json", 2, true, {}}, true,
         Answer{"/qv/preset_error", {S("file:/x.json"), S(why)}}},
        {PresetAsk{PresetAsk::Kind::List, "", 0, false, {}}, true, Answer{"/qv/preset_error", {S(""), S(why)}}},
        {Ask::Space{"Hall"}, true, Answer{"/qv/space_error", {S("Hall"), S(why)}}},
        {ChannelsAsk{}, true, Answer{"/qv/channels_set", {S("Nothing changed: not yours")}}},
        {Ask::MakeVideo{{S("a.mid")}}, true, Answer{"/qv/video", {S("failed"), I(0), S(why)}}},
        {Ask::PictureColour{{S("p.png")}}, true, Answer{"/qv/picture_color", {S("failed"), S(why)}}},
        {Ask::CancelVideo{}, true, std::nullopt},
        {Level{0, 3.0f}, true, std::nullopt},
        {Ask::Limiting{true}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(needs_own_user(c.request), c.guarded) << (&c - cases);
        EXPECT_EQ(refusal_answer(c.request, why), c.answer) << (&c - cases);
    }
}

TEST(OscSender, SocketTableLines) {
    using sys::linux::SocketOwners;
    // 127.0.0.1:40000 (port 9C40) as the kernel prints it on this little-endian machine.
    const auto from = sys::linux::SocketAddress::loopback(40000);
    const std::string rest = " 00000000:0000 07 00000000:00000000 00:00000000 00000000";
    // Puts a table line together from the parts the rows vary, the slot with the local address and
    // the user, with fixed columns between and after them.
    auto line = [&](const std::string& slot_and_local, const std::string& uid) {
        return slot_and_local + rest + "  " + uid + "        0 4242 2 0000000000000000 0\n";
    };
    const std::string heading =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref "
        "pointer drops            \n";
    const std::string v6_zero = "00000000000000000000000000000000";
    struct Case {
        std::string table;
        bool v6;
        std::optional<std::uint32_t> uid;
        // The number of lines that match the sender's address and port, whoever owns them.
        std::size_t sockets;
    };
    const Case cases[] = {
        {heading, false, std::nullopt, 0},
        {heading + line("  12: 0100007F:9C40", "1000"), false, 1000, 1},
        {line("  12: 00000000:9C40", "0"), false, 0, 1},                // bound to 0.0.0.0
        {line("  12: 0100007F:9C41", "1000"), false, std::nullopt, 0},  // another port
        {line("  12: 0200007F:9C40", "1000"), false, std::nullopt, 0},  // 127.0.0.2
        {line("  1: 0100007F:9C40", "7") + line("  2: 00000000:9C40", "7"), false, 7, 2},
        {line("  1: 0100007F:9C40", "7") + line("  2: 00000000:9C40", "8"), false, 7, 2},
        {line("  3: " + v6_zero + ":9C40", "1000"), true, 1000, 1},                           // "::", dual stack
        {line("  3: 0000000000000000FFFF00000100007F:9C40", "1000"), true, 1000, 1},          // ::ffff:127.0.0.1
        {line("  3: 00000000000000000000000001000000:9C40", "1000"), true, std::nullopt, 0},  // ::1
        // Odd lines change nothing.
        {line("  12: 0100007F:9C40", "1000"), true, std::nullopt, 0},  // an IPv4 line in the IPv6 table
        {"  12: 0100007F:9C40 00000000:0000 07\n", false, std::nullopt, 0},
        {line("  12: 0100007F:9C40", "x1000"), false, std::nullopt, 0},
        {line("  12: 0100007F:9C40", "99999999999"), false, std::nullopt, 0},
        {line("  12: 0100007F:9C40", "4294967296"), false, std::nullopt, 0},
        {line("  12: 100007F:9C40", "1000"), false, std::nullopt, 0},
        {line("  12: 0100007G:9C40", "1000"), false, std::nullopt, 0},
        {line("  12: 0100007F-9C40", "1000"), false, std::nullopt, 0},
        {line("  12 0100007F:9C40", "1000"), false, std::nullopt, 0},
        {line(": 0100007F:9C40", "1000"), false, std::nullopt, 0},
        {line("  12: 0100007F:9C40", "1000").insert(0, 600, ' '), false, std::nullopt, 0},
        {std::string("\0\xFF\n\n\r\n:::: : :\n", 12), false, std::nullopt, 0},
        {"", false, std::nullopt, 0},
        {"\t12:\t0100007F:9C40" + rest + "\t1000\t0 1 2 0 0", false, 1000, 1},  // tabs, no final newline
    };
    for (const auto& c : cases) {
        // Fresh for each row, since note_owners() adds to what it is given.
        SocketOwners o;
        sys::linux::note_owners(c.table, c.v6, from, o);
        EXPECT_EQ(o.uid, c.uid) << (&c - cases);
        EXPECT_EQ(o.sockets, c.sockets) << (&c - cases);
        // A port that several sockets hold names none of them, even when one user owns all.
        EXPECT_EQ(o.sole(), c.sockets == 1 ? c.uid : std::nullopt) << (&c - cases);
    }
    SocketOwners cut;
    cut.uid = 1000;
    cut.incomplete = true;
    EXPECT_EQ(cut.sole(), std::nullopt);
}

TEST(OscSender, OwnSocketsAreFoundInTheKernelsTables) {
    Peer peer;
    const auto port = *peer.socket.local_port();
    // The socket was opened by this process, so the kernel lists it under the process's effective
    // user.
    EXPECT_EQ(sys::linux::udp_owners(sys::linux::SocketAddress::loopback(port)).sole(), ::geteuid());

    // A dual-stack IPv6 socket sends to 127.0.0.1 from "::" with its port.
    const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // All zero means the address "::" and a port of the system's choice.
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    if (v6 >= 0 && ::bind(v6, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0) {
        socklen_t length = sizeof any;
        // Overwrites any with the address really bound, from which the port is taken.
        ASSERT_EQ(::getsockname(v6, reinterpret_cast<sockaddr*>(&any), &length), 0);
        EXPECT_EQ(sys::linux::udp_owners(sys::linux::SocketAddress::loopback(ntohs(any.sin6_port))).sole(),
                  ::geteuid());
    } else {
        std::printf("no IPv6 here: the dual-stack case is not run\n");
    }
    if (v6 >= 0) ::close(v6);

    // A socket that is gone is found nowhere.
    std::uint16_t gone = 0;
    {
        Peer closed;
        gone = *closed.socket.local_port();
    }
    EXPECT_EQ(sys::linux::udp_owners(sys::linux::SocketAddress::loopback(gone)).uid, std::nullopt);
}

// Sends `datagrams` to `port` as the user `uid` (a child process that gives up root) from
// one socket that stays open, and gives back the answers that arrive until `wanted` have
// come or two seconds pass. Only root can run it.
std::vector<Message> exchange_as(uid_t uid, std::uint16_t port, const std::vector<std::vector<std::uint8_t>>& datagrams,
                                 std::size_t wanted) {
    // The child's way to give back what it received: each answer goes through the pipe as a 4-byte
    // length and then its bytes, because a pipe does not keep datagrams apart.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    // Filled in before the fork, so the child has nothing left to prepare but its own socket.
    const sockaddr_in to = [&] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls from here on: the parent has other threads.
        ::close(pipe_fds[0]);
        // Groups first, the user last: once the user id is given up, the process may no longer
        // change its groups. The exit codes 3, 4 and 5 tell the parent which step failed.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&me), sizeof me) != 0) ::_exit(4);
        for (const auto& d : datagrams)
            (void)::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // The limit holds for each recv anew, so the child stops after two seconds in which no
        // answer came, not two seconds after it began.
        const timeval wait{2, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Static, because allocating after a fork could hang on a lock that another thread of the
        // parent held at that moment.
        static std::uint8_t buffer[65536];
        for (std::size_t got = 0; got < wanted; ++got) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            const auto length = static_cast<std::uint32_t>(n);
            if (::write(pipe_fds[1], &length, 4) != 4 || ::write(pipe_fds[1], buffer, length) != n) ::_exit(5);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::vector<std::uint8_t> all;
    std::uint8_t chunk[4096];
    // Ends when the child closes its side, which works because the parent closed its own writing
    // end just before. Reading has to come before waitpid: a child with many answers would block
    // on a full pipe while the parent waited for it to end.
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) all.insert(all.end(), chunk, chunk + n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<Message> out;
    // Walks over length and bytes, so answers of 20 and 12 bytes start at 0 and 24. A piece that
    // was cut off ends the loop. memcpy is used because the length need not stand at an aligned
    // place.
    for (std::size_t at = 0; at + 4 <= all.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, all.data() + at, 4);
        if (at + 4 + length > all.size()) break;
        element(std::span(all.data() + at + 4, length), std::nullopt, out, 0);
        at += 4 + length;
    }
    return out;
}

THREADED_TEST(OscServer, RequestsThatActForTheUserAreRefusedFromAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root to give up its rights";
    constexpr uid_t NOBODY = 65534;
    Server s;
    // Ten requests that need the server's own user, then a note and a ping, which do not.
    const std::vector<std::vector<std::uint8_t>> asks = {
        encode("/qv/render", std::vector<Arg>{S("/home/me/song.mid"), S("/home/me/part.wav"), I(7)}),
        encode("/qv/preset", std::vector<Arg>{S("file:/home/me/kit.json")}),
        encode("/qv/presets", {}),
        encode("/qv/space", std::vector<Arg>{S("Hall")}),
        encode("/qv/channels", std::vector<Arg>{I(1)}),
        encode("/qv/make_video", std::vector<Arg>{S("/home/me/song.mid")}),
        encode("/qv/picture_color", std::vector<Arg>{S("red.png")}),
        encode("/qv/level", std::vector<Arg>{F(-6.0f), I(1)}),
        encode("/qv/limiting", std::vector<Arg>{I(1)}),
        encode("/qv/cancel_video", {}),
        encode("/qv/note_on", std::vector<Arg>{I(40), I(100)}),
        encode("/qv/ping", std::vector<Arg>{I(5)}),
    };
    // Eight answers: seven of the ten refusals have one, and the ping has its pong. Level,
    // limiting and cancel are refused in silence and the note is not answered.
    const auto got = exchange_as(NOBODY, s.in.port, asks, 8);
    const Arg why =
        S("Rhombel takes this request only from programs of the user it runs as, and this one came from "
          "another user's program.");
    // In the order of sending. The refused picture request keeps its place as well.
    const std::vector<Message> want = {
        msg("/qv/rendered", {I(7), S("error"), S("/home/me/part.wav"), why}),
        msg("/qv/preset_error", {S("file:/home/me/kit.json"), why}),
        msg("/qv/preset_error", {S(""), why}),
        msg("/qv/space_error", {S("Hall"), why}),
        msg("/qv/channels_set", {S("Nothing changed: " + why.s)}),
        msg("/qv/video", {S("failed"), I(0), why}),
        msg("/qv/picture_color", {S("failed"), why}),
        msg("/qv/pong", {I(12), S("Rhombel"), I(5)}),
    };
    EXPECT_EQ(got, want);
    // Nothing reached the tick's inboxes or the picture pool; the note played.
    EXPECT_FALSE(s.in.renders->take() || s.in.presets->take() || s.in.spaces->take() || s.in.channel_asks->take() ||
                 s.in.videos->take() || s.in.levels->take());
    // The ten guarded requests count as refused and not as ignored. Of the other two the note
    // counts as a message and the ping does not.
    EXPECT_EQ(s.in.refused->load(), 10u);
    EXPECT_EQ(s.in.messages->load(), 1u);
    EXPECT_EQ(s.in.ignored->load(), 0u);
    {
        std::lock_guard lock(s.player->mutex);
        // The note of the other user played at once, on channel 0 and with its velocity as sent,
        // since for_all is off here.
        EXPECT_EQ(s.player->events, (std::vector<FakePlayer::Got>{{1000, 0, EventKind::NoteOn(40, 100)}}));
    }
    // The user's own requests are still taken.
    Peer own;
    own.send(encode("/qv/render", std::vector<Arg>{S("a.mid"), S("o.wav")}), s.in.port);
    EXPECT_TRUE(wait_take(*s.in.renders));
    // Still ten: the user's own render went to the inbox without touching the count.
    EXPECT_EQ(s.in.refused->load(), 10u);
}

// A raw UDP socket on 127.0.0.1 (or, with `mapped`, an IPv6 socket on ::ffff:127.0.0.1)
// with the given sharing options, bound to `port`; -1 when it cannot be had. Only system
// calls: forked children use it.
int shared_socket(std::uint16_t port, bool reuse_address, bool reuse_port, bool mapped = false, bool wildcard = false) {
    const int fd = ::socket(mapped ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // The options have to be set before bind, which is where the kernel decides whether a port may
    // be shared.
    if ((reuse_address && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        (reuse_port && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)) {
        ::close(fd);
        return -1;
    }
    int bound = -1;
    if (mapped) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr.s6_addr[10] = 0xFF;
        a.sin6_addr.s6_addr[11] = 0xFF;
        a.sin6_addr.s6_addr[12] = 127;
        a.sin6_addr.s6_addr[15] = 1;
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // The choice between one address and all of them exists here for IPv4 alone; with mapped
        // set, wildcard has no effect.
        a.sin_addr.s_addr = htonl(wildcard ? INADDR_ANY : INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (bound != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t port_of(int fd) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    // Serves both families: on Linux the port stands at the same place in the IPv4 and the IPv6
    // address.
    return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// As the user `uid` (a child that gives up root), `tries` times: shares `port` with a
// socket of its own (by turns bound to 127.0.0.1, to 0.0.0.0 and, as IPv6, to
// ::ffff:127.0.0.1), sends `datagram` to `to` from it and closes it at once. Gives the
// number of tries whose socket could be bound.
int share_send_and_close_as(uid_t uid, std::uint16_t port, std::uint16_t to, const std::vector<std::uint8_t>& datagram,
                            int tries) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        // The same destination in two forms, since an IPv6 socket has to name the IPv4 address in
        // its mapped form. Both are ready before the loop, which leaves little between binding,
        // sending and closing.
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(to);
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(to);
        v6.sin6_addr.s6_addr[10] = 0xFF;
        v6.sin6_addr.s6_addr[11] = 0xFF;
        v6.sin6_addr.s6_addr[12] = 127;
        v6.sin6_addr.s6_addr[15] = 1;
        int bound = 0;
        for (int i = 0; i < tries; ++i) {
            const bool mapped = i % 3 == 2;
            const int fd = shared_socket(port, true, false, mapped, i % 3 == 1);
            // A bind that is refused is skipped and not counted, which is how the caller learns
            // whether the port could be shared.
            if (fd < 0) continue;
            ++bound;
            if (mapped)
                (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&v6),
                               sizeof v6);
            else
                (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&v4),
                               sizeof v4);
            ::close(fd);
            // One millisecond between tries, so that the listener can keep up. A datagram lost
            // from a full receive buffer would leave the caller's count of refusals short.
            const timespec pause{0, 1'000'000};
            (void)::nanosleep(&pause, nullptr);
        }
        (void)!::write(pipe_fds[1], &bound, sizeof bound);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // Stays -1 when the child ended before writing its count, so that a failed child is not taken
    // for one that bound nothing.
    int bound = -1;
    if (::read(pipe_fds[0], &bound, sizeof bound) != sizeof bound) bound = -1;
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return bound;
}

THREADED_TEST(OscServer, ASharedPortIsNoProofOfTheSender) {
    if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root to give up its rights";
    constexpr uid_t NOBODY = 65534;
    constexpr int TRIES = 300;
    Server s;
    const auto render = encode("/qv/render", std::vector<Arg>{S("/root/private.mid"), S("/tmp/part.wav"), I(7)});
    // Empties the render inbox and tells how many requests had got through to it.
    auto take_all = [&] {
        int taken = 0;
        while (s.in.renders->take()) ++taken;
        return taken;
    };
    // Waits up to about 5 s for both counters to reach the given numbers. It does not report
    // running out of time; the checks after it do.
    auto settle = [&](std::uint64_t refused, std::uint64_t messages) {
        for (int i = 0; i < 1000 && (s.in.refused->load() < refused || s.in.messages->load() < messages); ++i)
            std::this_thread::sleep_for(5ms);
    };

    // The user's socket shares its port (SO_REUSEADDR): another user binds the same port,
    // sends and closes at once, so that a lookup finds only the user's socket there.
    const int user = shared_socket(0, true, false);
    ASSERT_GE(user, 0);
    const std::uint16_t port = port_of(user);
    // Every try must have been able to share the port, or the counts below would prove nothing.
    EXPECT_EQ(share_send_and_close_as(NOBODY, port, s.in.port, render, TRIES), TRIES);
    settle(TRIES, 0);
    EXPECT_EQ(take_all(), 0);
    // As many refusals as tries: not one of the 300 was credited to the user, although the user's
    // socket may be the one left when the server looks.
    EXPECT_EQ(s.in.refused->load(), std::uint64_t{TRIES});
    EXPECT_EQ(s.in.messages->load(), 0u);

    // The refusals reach the port's remaining socket, the user's, and say why.
    std::uint8_t buffer[65536];
    const timeval wait{2, 0};
    ASSERT_EQ(::setsockopt(user, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    // The answer goes to the address the request came from. With the child's sockets closed, that
    // port leads here, and one of the refusals is enough for the check.
    const ssize_t n = ::recv(user, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    std::vector<Message> answer;
    element(std::span(buffer, static_cast<std::size_t>(n)), std::nullopt, answer, 0);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].address, "/qv/rendered");
    // The reason is the fourth argument, after the id, "error" and the output path.
    ASSERT_EQ(answer[0].args.size(), 4u);
    EXPECT_EQ(answer[0].args[3],
              S("Rhombel takes this request only from programs of the user it runs as, and this one came from a port "
                "that other programs share or could share (a socket bound with SO_REUSEADDR), so whose program sent "
                "it cannot be told: send it from a socket of its own, bound without SO_REUSEADDR."));

    // Such a socket is refused for its own requests too: nothing tells them apart.
    const sockaddr_in to = [&] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(s.in.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }();
    ASSERT_EQ(::sendto(user, render.data(), render.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(render.size()));
    // One more refusal than before, this time for the user's own datagram.
    settle(TRIES + 1, 0);
    EXPECT_EQ(take_all(), 0);
    EXPECT_EQ(s.in.refused->load(), std::uint64_t{TRIES + 1});
    ::close(user);

    // A port shared with SO_REUSEPORT is shared only among sockets of one user: another
    // user cannot bind it, and the user's own request is taken.
    const int alone = shared_socket(0, false, true);
    ASSERT_GE(alone, 0);
    // The child's sockets ask for SO_REUSEADDR, which this one lacks, so none of the three binds
    // succeeds. The expected 0 is a count from a child that ran to its end; -1 would mean that it
    // failed.
    EXPECT_EQ(share_send_and_close_as(NOBODY, port_of(alone), s.in.port, render, 3), 0);
    ASSERT_EQ(::sendto(alone, render.data(), render.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(render.size()));
    // Now the message count has to move too: the first render taken in this test, while the
    // refusals stay at 301.
    settle(TRIES + 1, 1);
    EXPECT_EQ(take_all(), 1);
    EXPECT_EQ(s.in.refused->load(), std::uint64_t{TRIES + 1});
    ::close(alone);
}

}  // namespace
}  // namespace rhombel::osc
