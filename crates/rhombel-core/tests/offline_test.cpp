/*
 * Drives the offline renderer with a fake engine whose output can be worked out by hand, then
 * checks the packaging of the result. Timed events become frame numbers and reach the engine
 * before the block they fall in; the engine then fills that block, and its idle state, the tail
 * length and the progress callback decide where rendering ends. Packaging trims the silent end and
 * measures the peak, and a block-by-block route must agree with it exactly. The last tests cover
 * the song length bound and the pedal event constructors.
 */
#include "rhombel_core/stream/offline.hpp"

#include <cmath>
#include <limits>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel_core/render/song_length.hpp"

namespace {

using rhombel_core::midi::EventKind;
using rhombel_core::midi::Timed;
using namespace rhombel_core::stream;

// A test engine: a click of velocity/127 on the frame of every note-on, and a decaying
// ring of `ring_frames` after it. Idle when nothing rings.
class ClickEngine final : public Engine {
public:
    // never_idle holds idle() at false, so a render runs to its planned end instead of stopping
    // once the sound has died.
    explicit ClickEngine(std::size_t ring_frames = 0, bool never_idle = false)
        : ring_frames_(ring_frames), never_idle_(never_idle) {}

    void event(std::size_t offset, EventKind kind) noexcept override { event_on(offset, 0, kind); }
    // Events are only queued here. They take effect in the next process call, which compares their
    // offsets with the frames of that one block.
    void event_on(std::size_t offset, std::uint8_t channel, EventKind kind) noexcept override {
        pending_.push_back({offset, channel, kind});
    }
    // Fills BLOCK frames whatever the size of the spans, so both must hold at least that many. If
    // several note-ons share a frame, the last one queued sets the level.
    void process(std::span<float> left, std::span<float> right) noexcept override {
        for (std::size_t i = 0; i < BLOCK; ++i) {
            float v = 0;
            for (const auto& p : pending_)
                if (p.offset == i && p.kind.is_note_on()) {
                    v = p.kind.velocity() / 127.0f;
                    ringing_ = ring_frames_;
                    level_ = v;
                }
            // The strike frame itself uses up none of the ring. With ring_frames 3 and velocity
            // 127 the output is 1, 0.5, 0.5, 0: the counter falls before it is tested, so the last
            // step is already silent and leaves the engine idle.
            if (v == 0 && ringing_ > 0) {
                --ringing_;
                v = ringing_ > 0 ? level_ * 0.5f : 0.0f;
            }
            left[i] = v;
            // The right channel is the left one negated, so swapped or duplicated channels show up
            // in a test.
            right[i] = -v;
        }
        // The events are copied before the queue is emptied, and the copy grows over the engine's
        // whole life, so a test can see what was handed over and with which offsets.
        received_.insert(received_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        ++blocks_;
    }
    bool idle() const noexcept override { return !never_idle_ && ringing_ == 0; }
    // 70000 is more than 16 bits can hold, which lets the timed render test see the voice count
    // clamped.
    std::size_t active_voices() const noexcept override { return ringing_ > 0 ? 70000 : 0; }

    struct Received {
        std::size_t offset;
        std::uint8_t channel;
        EventKind kind;
    };
    std::vector<Received> received_;
    std::size_t blocks_ = 0;

private:
    // Holds the events queued since the last process call; it must be empty again afterwards, or
    // they would sound in the next block too.
    std::vector<Received> pending_;
    std::size_t ring_frames_;
    bool never_idle_;
    std::size_t ringing_ = 0;
    float level_ = 0;
};

// A progress callback that never asks the render to stop.
const auto ALWAYS = [](double) { return true; };

// 8 s at 48000 Hz is 384000 frames, and one more is planned. 375 blocks of 1024 cover exactly
// 384000, so a 376th is needed for the last frame and its surplus is cut off. An engine that is
// idle at once stops after one full block.
TEST(OfflineRender, EmptyListPlansTheTailAndStopsWhenIdle) {
    ClickEngine busy(0, /*never_idle=*/true);
    const auto r = render_offline_watched(busy, {}, 48000, 8, nullptr, ALWAYS);
    EXPECT_EQ(busy.blocks_, 376u);
    EXPECT_EQ(r.left.size(), 384001u);
    EXPECT_EQ(r.right.size(), 384001u);

    ClickEngine quiet;
    const auto q = render_offline_watched(quiet, {}, 48000, 8, nullptr, ALWAYS);
    EXPECT_EQ(quiet.blocks_, 1u);
    EXPECT_EQ(q.left.size(), 1024u);
}

TEST(OfflineRender, EventsLandOnTheirFrames) {
    struct Case {
        double time;
        std::size_t block;   // index of the block it is handed over before
        std::size_t offset;  // offset within that block
    };
    const Case cases[] = {
        {1.0, 46, 896},             // frame 48000 in the block starting at 47104
        {-0.001, 0, 0},             // slightly negative: the first frame
        {1023.4 / 48000, 0, 1023},  // rounds to the last frame of block 0
        {1023.5 / 48000, 1, 0},     // a half rounds away from zero
        {2048.0 / 48000, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        ClickEngine engine;
        const std::vector<Timed> events = {{c.time, 9, EventKind::NoteOn(36, 127)}};
        // The tail of 0.1 s is 4800 frames, enough for each struck frame here to be rendered.
        const auto r = render_offline_watched(engine, events, 48000, 0.1, nullptr, ALWAYS);
        ASSERT_EQ(engine.received_.size(), 1u);
        EXPECT_EQ(engine.received_[0].offset, c.offset);
        EXPECT_EQ(engine.received_[0].channel, 9);
        const std::size_t frame = c.block * 1024 + c.offset;
        // This has to be an assertion that ends the test, since the next lines index the lists at
        // this frame.
        ASSERT_GT(r.left.size(), frame);
        // Velocity 127 over 127 is exactly 1, so the click can be compared without a tolerance.
        EXPECT_EQ(r.left[frame], 1.0);
        EXPECT_EQ(r.right[frame], -1.0);
    }
}

TEST(OfflineRender, StrikesOfOneKeyInOneBlockAreBoundedAndCounted) {
    // 70,000 strikes of key 36 (more than a 16-bit count holds) and 3 of key 38 at one instant, 20 of key 36 in the next
    // block; note-offs pass whatever their number, pedal changes on one frame come down to
    // the last.
    std::vector<Timed> events(70000, Timed{0.0, 9, EventKind::NoteOn(36, 100)});
    for (int i = 0; i < 3; ++i) events.push_back({0.0, 9, EventKind::NoteOn(38, 100)});
    for (int i = 0; i < 40; ++i) events.push_back({0.0, 9, EventKind::Sustain(127)});
    events.push_back({0.0, 9, EventKind::NoteOff(36)});
    // Frame 1100 is offset 76 of the second block, where the count of strikes per key starts
    // afresh.
    for (int i = 0; i < 20; ++i) events.push_back({1100.0 / 48000, 9, EventKind::NoteOn(36, 100)});
    ClickEngine engine;
    const auto r = render_offline_watched(engine, events, 48000, 0.1, nullptr, ALWAYS);
    // 16 strikes of a key pass per block: 70000 - 16 = 69984 are dropped in the first block and 20
    // - 16 = 4 in the second. The three strikes of key 38 stay below the bound. The 39 sustain
    // changes that were merged away are not part of this count.
    EXPECT_EQ(r.dropped, 69984u + 4u);
    std::size_t ons = 0, others = 0;
    for (const auto& got : engine.received_) (got.kind.is_note_on() ? ons : others) += 1;
    EXPECT_EQ(ons, 16u + 3u + 16u);
    EXPECT_EQ(others, 2u);  // of the 40 sustain changes on one frame only the last, and the note-off
}

// The callback is asked after a block has been rendered, so returning false still leaves that
// block's 1024 frames in the result, out of the 376 blocks this tail would plan.
TEST(OfflineRender, ProgressFalseStopsAfterOneBlock) {
    ClickEngine engine(0, true);
    int calls = 0;
    const auto r = render_offline_watched(engine, {}, 48000, 8, nullptr, [&](double) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.left.size(), 1024u);
}

TEST(OfflineRender, ProgressRunsFromZeroToOne) {
    // An engine that is never idle carries the render to its planned end, so the last fraction is
    // reached by rendering and not by an early stop.
    ClickEngine engine(0, true);
    const std::vector<Timed> events = {{0.1, 0, EventKind::NoteOn(40, 64)}};
    std::vector<double> seen;
    (void)render_offline_watched(engine, events, 48000, 0.2, nullptr, [&](double f) {
        seen.push_back(f);
        return true;
    });
    ASSERT_FALSE(seen.empty());
    // Equal neighbours are allowed; a fraction may repeat but not fall.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.back(), 1.0);
}

// An event at 1e300 s gives a frame count beyond any list that could be allocated. The render must
// return empty lists without asking the engine for a block.
TEST(OfflineRender, SaturatedLengthGivesNothing) {
    ClickEngine engine;
    const std::vector<Timed> events = {{1e300, 0, EventKind::NoteOn(40, 64)}};
    const auto r = render_offline_watched(engine, events, 48000, 1, nullptr, ALWAYS);
    EXPECT_TRUE(r.left.empty());
    EXPECT_TRUE(r.right.empty());
    EXPECT_EQ(engine.blocks_, 0u);
    // A NaN rate gives no usable length either; a result of at most one frame is accepted.
    const auto nan = render_offline_watched(engine, {}, std::nan(""), 1, nullptr, ALWAYS);
    EXPECT_LE(nan.left.size(), 1u);
}

TEST(OfflineRender, TimedRenderRecordsOneLoadPerBlock) {
    // The events fall on frames 0, 48 and 96, all in the first block. The ring of 3000 frames
    // outlasts that block, so the engine still reports voices at its end and a second block,
    // without events, is rendered.
    ClickEngine engine(3000);
    const std::vector<Timed> events = {
        {0.0, 0, EventKind::NoteOn(40, 64)}, {0.001, 0, EventKind::NoteOff(40)}, {0.002, 0, EventKind::NoteOn(41, 64)}};
    const auto r = render_offline_timed(engine, events, 48000, 1);
    ASSERT_EQ(r.loads.size(), engine.blocks_);
    EXPECT_EQ(r.loads[0].note_ons, 2);
    EXPECT_EQ(r.loads[0].voices, 65535);  // clamped
    EXPECT_GE(r.loads[0].load, 0.0f);
    EXPECT_EQ(r.loads[1].note_ons, 0);
}

TEST(Package, TrimsSilenceButNotBeforeTheLastEvent) {
    // At 1000 Hz a frame lasts one millisecond, so times in seconds turn into frame counts by eye:
    // 2.0 s is frame 2000.
    const std::uint32_t rate = 1000;
    // Builds len frames of silence with the first `sounding` frames of the left channel at 0.5.
    // The right channel stays silent.
    auto samples = [](std::size_t len, std::size_t sounding) {
        Rendered64 s;
        s.left.assign(len, 0.0);
        s.right.assign(len, 0.0);
        for (std::size_t i = 0; i < sounding; ++i) s.left[i] = 0.5;
        return s;
    };
    // Sound dies at 1 s, last event at 2 s: keeps 2 s.
    auto a = package(samples(10000, 1000), 2.0, 3, rate);
    EXPECT_EQ(a.left.size(), 2000u);
    EXPECT_EQ(a.seconds, 2.0);
    EXPECT_EQ(a.notes, 3u);
    EXPECT_EQ(a.oscillators, 0u);
    // Sound rings to 5 s: keeps up to the last frame above -90 dBFS.
    auto b = package(samples(10000, 5000), 2.0, 0, rate);
    EXPECT_EQ(b.left.size(), 5000u);
    // A frame at exactly -90 dBFS counts as silent.
    auto c = samples(10000, 0);
    c.right[7000] = 3.1622776601683775e-05;
    c.right[6000] = 3.2e-05;
    // -90 dBFS is 10^(-90/20), the value at frame 7000, and does not count. Frame 6000 at 3.2e-05
    // is just above it, so frames 0 to 6000 stay, 6001 in all. The left channel is silent
    // throughout: sound in either channel is enough to keep a frame.
    EXPECT_EQ(package(std::move(c), 0.0, 0, rate).left.size(), 6001u);
    // Shorter than the last event's time: everything is kept.
    EXPECT_EQ(package(samples(500, 0), 2.0, 0, rate).left.size(), 500u);
    // 32-bit lists are kept and trimmed alike, the samples unchanged.
    Rendered32 f;
    f.left.assign(10000, 0.0f);
    f.right.assign(10000, 0.0f);
    f.right[6000] = 3.2e-05f;
    f.left[10] = -0.25f;
    const auto d = package(std::move(f), 2.0, 4, rate);
    EXPECT_EQ(d.left.size(), 6001u);
    EXPECT_EQ(d.left[10], -0.25f);
    EXPECT_EQ(d.right[6000], 3.2e-05f);
    // The peak is the largest magnitude, here the negative sample on the left. 0.25 is exact as a
    // float, so the result can be compared with ==.
    EXPECT_EQ(d.peak_db, 20 * std::log10(0.25));
    EXPECT_EQ(d.notes, 4u);
}

TEST(Package, RenderHandedOnGivesTheKeptListsFramesAndPeak) {
    // The render handed on block by block, with KeptFrames taking package's part: the same
    // frames (the tail bound cutting the last block short), the same length and peak.
    struct Case {
        const char* name;
        std::vector<Timed> events;
        // The tail is in seconds, while the ring is in frames.
        double tail;
        std::size_t ring;
    };
    const std::vector<Timed> soft = {{0.5, 9, EventKind::NoteOn(36, 1)}};
    // In the second case the render is bounded near 0.51 s, about frame 24480, which lies inside
    // the 24th block while the ring would go on far longer. That block must be handed on
    // shortened.
    const Case cases[] = {
        {"rings past the last event", {{0.5, 9, EventKind::NoteOn(36, 100)}}, 8.0, 30000},
        {"cut by the tail bound", {{0.5, 9, EventKind::NoteOn(36, 100)}}, 0.01, 30000},
        {"dies before the last event",
         {{0.1, 9, EventKind::NoteOn(36, 100)}, {2.0, 9, EventKind::NoteOff(36)}},
         1.0,
         100},
        {"never above -90 dBFS after the start",
         {{0.0, 9, EventKind::NoteOn(36, 0)}, {1.0, 9, EventKind::NoteOff(36)}},
         0.5,
         10},
        {"no events", {}, 0.3, 0},
    };
    for (const Case& c : cases) {
        // Each route gets a new engine, because a ring left over from one render would sound in
        // the next.
        ClickEngine whole_engine(c.ring);
        const Rendered32 whole_samples = render_offline_floats(whole_engine, c.events, 48000, c.tail, nullptr, ALWAYS);
        // The lists are in time order, so the last element has the latest time; without events the
        // trim may go back to 0.
        const double last = c.events.empty() ? 0.0 : c.events.back().time;
        // package is given a copy, since the untrimmed lists are compared with the streamed frames
        // below.
        const auto whole = package(Rendered32(whole_samples), last, 0, 48000);

        ClickEngine engine(c.ring);
        std::vector<float> left, right;
        // KeptFrames must know the last event's time before the first block, as it never sees the
        // render as a whole.
        KeptFrames kept(last, 48000);
        const std::uint64_t dropped = render_offline_into(engine, c.events, 48000, c.tail, nullptr, ALWAYS,
                                                          [&](std::span<const float> l, std::span<const float> r) {
                                                              // The frames are copied out within the call, and
                                                              // kept receives the same spans in the same order.
                                                              left.insert(left.end(), l.begin(), l.end());
                                                              right.insert(right.end(), r.begin(), r.end());
                                                              kept.add(l, r);
                                                          });
        EXPECT_EQ(dropped, whole_samples.dropped) << c.name;
        EXPECT_EQ(left, whole_samples.left) << c.name;
        EXPECT_EQ(right, whole_samples.right) << c.name;
        // Nothing is trimmed on the streamed route. kept() gives just the number of frames that
        // belong to the result, which must be the length package cuts to.
        EXPECT_EQ(kept.kept(), whole.left.size()) << c.name;
        EXPECT_EQ(kept.peak_db(), whole.peak_db) << c.name;
    }
}

TEST(Package, PeakInDecibels) {
    Rendered64 s;
    // The NaN sample must not spoil the peak: the largest magnitude is that of -0.5, about -6.02
    // dB.
    s.left = {0.0, -0.5, std::nan(""), 0.25};
    s.right = {0.0, 0.1, 0.0, 0.0};
    const auto r = package(std::move(s), 0.0, 0, 48000);
    EXPECT_NEAR(r.peak_db, 20 * std::log10(0.5), 1e-9);
    Rendered64 z;
    z.left.assign(100, 0.0);
    z.right.assign(100, 0.0);
    // The last event at 0.05 s keeps 50 of the 100 silent frames. Silence has a peak of minus
    // infinity, as has an empty render.
    const auto silent = package(std::move(z), 0.05, 0, 1000);
    EXPECT_EQ(silent.peak_db, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(silent.left.size(), 50u);
    EXPECT_EQ(package(Rendered64{}, 0.0, 0, 48000).peak_db, -std::numeric_limits<double>::infinity());
}

TEST(Package, RateAndNoteCounts) {
    // Fractions are cut off, not rounded, and values outside the 32-bit range go to its nearest
    // end.
    EXPECT_EQ(rate_u32(48000.9), 48000u);
    EXPECT_EQ(rate_u32(-5), 0u);
    EXPECT_EQ(rate_u32(1e12), 4294967295u);
    const std::vector<Timed> events = {{0, 0, EventKind::NoteOn(40, 1)},
                                       {0, 0, EventKind::NoteOff(40)},
                                       {0, 0, EventKind::Sustain(127)},
                                       {0, 0, EventKind::NoteOn(41, 1)}};
    EXPECT_EQ(count_note_ons(events), 2u);
}

TEST(SongLength, RefusesSongsBeyondTheBound) {
    EXPECT_TRUE(rhombel_core::render::check_song_length(3600));
    // The bound itself is still accepted. Half a second more is refused and shown as 3:00:01, so
    // the message does not claim that a song of 3:00:00 is too long.
    EXPECT_TRUE(rhombel_core::render::check_song_length(3 * 3600));
    const auto over = rhombel_core::render::check_song_length(3 * 3600 + 0.5);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "the song lasts 3:00:01; songs of up to 3:00:00 can be rendered");
    const auto days = rhombel_core::render::check_song_length(100000);
    ASSERT_FALSE(days);
    EXPECT_EQ(days.error(), "the song lasts 27:46:40; songs of up to 3:00:00 can be rendered");
    // NaN compares false with everything, so a plain "longer than the bound" test would let it
    // through; it has to be refused as well.
    EXPECT_FALSE(rhombel_core::render::check_song_length(std::nan("")));
    EXPECT_FALSE(rhombel_core::render::check_song_length(1e300));
}

TEST(SongLength, HugeLengthsAreWrittenAsHoursMinutesSeconds) {
    // Beyond the range of a 64-bit count the clock is still a plain non-negative clock.
    const std::regex clock("the song lasts [0-9]+:[0-5][0-9]:[0-5][0-9]; songs of up to 3:00:00 can be rendered");
    // 9.3e18 lies just above 2^63 and 2e19 above 2^64, so converting them to a 64-bit integer
    // would overflow. The pattern allows no minus sign and no exponent.
    for (double last : {1e18, 9.3e18, 2e19, 1e300, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(last);
        const auto s = rhombel_core::render::check_song_length(last);
        ASSERT_FALSE(s);
        EXPECT_TRUE(std::regex_match(s.error(), clock)) << s.error();
    }
    const auto exact = rhombel_core::render::check_song_length(1e18);
    ASSERT_FALSE(exact);
    // 1e18 is exact as a double: 277777777777777 full hours leave 2800 s, which is 46:40.
    EXPECT_EQ(exact.error(), "the song lasts 277777777777777:46:40; songs of up to 3:00:00 can be rendered");
}

TEST(EventKind, PedalConstructorsAreFunctionValues) {
    using Make = EventKind (*)(std::uint8_t);
    // The constructors must remain plain functions of one byte whose address can be taken, so that
    // callers can pick one from a table. The tags stand in the same order as the makers.
    const Make makers[] = {&EventKind::Sustain, &EventKind::Sostenuto, &EventKind::Soft};
    const EventKind::Tag tags[] = {EventKind::Tag::Sustain, EventKind::Tag::Sostenuto, EventKind::Tag::Soft};
    for (int i = 0; i < 3; ++i) {
        const EventKind k = makers[i](77);
        EXPECT_EQ(k.tag, tags[i]);
        EXPECT_EQ(k.value(), 77);
    }
    // An added or wider field stops compilation here.
    static_assert(sizeof(EventKind) == 3);
}

}  // namespace
