// The kit engine: events at their frames, the block loop, the playing techniques.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/drums/design_piece.hpp"
#include "rhombel_core/drums/piece_settings.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"

namespace {

using namespace rhombel_core;
using drums::Kind;
using midi::EventKind;
using stream::drums::DrumEngine;
using stream::drums::Sounding;

// At this rate a millisecond is 16 frames: the 15 ms of a brush stroke are 240 frames, and a
// 1024-frame block is 64 ms.
constexpr double RATE = 16000.0;

// A kit from designed but uncalibrated pieces: enough for everything but loudness.
DrumEngine quick_kit(std::uint64_t seed = 7, const params::Params& sound = params::Params()) {
    const auto settings = drums::PieceSettings::from_params(sound);
    std::vector<Sounding> voices;
    voices.reserve(drums::ALL_KINDS.size());
    // The list has to be filled in the numeric order of Kind, because voice() uses the value of a
    // Kind as its index. The value also spreads the seeds, so no two pieces share one: with seed 7
    // the piece of value 0 gets 7 and the piece of value 2 gets 7 + 2 * 7919 = 15845.
    for (const Kind k : drums::ALL_KINDS)
        voices.emplace_back(drums::design_piece(settings, RATE, seed, k), RATE,
                            seed + 7919u * static_cast<std::uint64_t>(k));
    return DrumEngine(std::move(voices), RATE, seed);
}

// Gives a view of the live voice, not a snapshot: a test may hold the reference across renders and
// see `silent` or `fade` change. It must not outlive the engine.
const Sounding& voice(const DrumEngine& e, Kind k) { return e.voices()[static_cast<std::size_t>(k)]; }

// Renders `frames` frames in pieces of at most `piece` frames; returns the left channel.
std::vector<float> render(DrumEngine& e, std::size_t frames, std::size_t piece = 1024) {
    std::vector<float> out;
    // `piece` must lie in 1..1024. process_piece handles at most 1024 frames a call, so a larger
    // value would append frames it never wrote, and 0 would never end the loop.
    std::vector<float> l(piece), r(piece);
    while (out.size() < frames) {
        // The last piece is cut short so that the clock moves on by exactly `frames`: 3000 frames
        // run as 1024, 1024 and 952.
        const std::size_t n = std::min(piece, frames - out.size());
        e.process_piece(std::span<float>(l.data(), n), std::span<float>(r.data(), n));
        out.insert(out.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

// Returns the size of `x` when every sample is zero, which is why the tests compare the result
// with out.size() to ask for silence.
std::size_t first_sound(const std::vector<float>& x) {
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

TEST(KitEngine, SilentKitRendersZeros) {
    DrumEngine e = quick_kit();
    EXPECT_TRUE(e.idle());
    const auto out = render(e, 3000);
    EXPECT_EQ(first_sound(out), out.size());
    // The clock counts rendered frames even while nothing plays, so later due times stay right
    // after a silence.
    EXPECT_EQ(e.clock(), 3000u);
    EXPECT_TRUE(e.idle());
    EXPECT_EQ(e.active_voices(), 0u);
}

THREADED_TEST(KitEngine, EventOffsetsAreHonouredToTheFrame) {
    // The same hit queued at offset 500 of a block, or at offset 0 after a 500-frame
    // piece, sounds the same from the same frame on.
    DrumEngine a = quick_kit();
    a.event(500, EventKind::NoteOn(42, 100));
    const auto out_a = render(a, 2048);
    DrumEngine b = quick_kit();
    auto out_b = render(b, 500);
    b.event(0, EventKind::NoteOn(42, 100));
    // 500 + 1548 makes the same 2048 frames as `a`, but with block borders at other places. The
    // exact comparison therefore also shows that the borders leave no trace in the sound.
    const auto rest = render(b, 1548);
    out_b.insert(out_b.end(), rest.begin(), rest.end());
    EXPECT_EQ(out_a, out_b);
    const std::size_t first = first_sound(out_a);
    // One zero sample at the very start of the hit is allowed for, hence 500 or 501.
    EXPECT_TRUE(first == 500 || first == 501) << first;
}

THREADED_TEST(KitEngine, OffsetsBeyondTheBlockPlayAtItsLastFrame) {
    struct Case {
        std::size_t offset, piece, expect;
    };
    // A late offset is pulled back into the next piece rather than carried to a later one: offset
    // 1000 with pieces of 100 frames sounds at frame 99, not at 1000. The third case is the last
    // offset that needs no pulling back.
    for (const Case c : {Case{5000, 1024, 1023}, Case{1000, 100, 99}, Case{1023, 1024, 1023}}) {
        DrumEngine e = quick_kit();
        e.event(c.offset, EventKind::NoteOn(42, 127));
        const auto out = render(e, 2048, c.piece);
        const std::size_t first = first_sound(out);
        EXPECT_TRUE(first == c.expect || first == c.expect + 1) << c.offset << " in " << c.piece << ": " << first;
    }
}

TEST(KitEngine, ProcessPieceWritesOnlyItsFrames) {
    for (const std::size_t len : {std::size_t{100}, std::size_t{4096}}) {
        DrumEngine e = quick_kit();
        // The fill value 7 is one a silent kit does not write, so a frame rendered as 0 can be
        // told from a frame left alone. With 4096 frames offered, only the first 1024 may change.
        std::vector<float> l(len, 7.0f), r(len, 7.0f);
        e.process_piece(l, r);
        const std::size_t n = std::min<std::size_t>(len, 1024);
        EXPECT_EQ(e.clock(), n);
        for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(l[i], i < n ? 0.0f : 7.0f) << i;
    }
}

TEST(KitEngine, APieceOfNoFramesKeepsTheQueuedEventsForTheNextCall) {
    // A piece without frames has no frame to play an event at: the queue waits.
    DrumEngine a = quick_kit();
    a.event(0, EventKind::NoteOn(38, 100));
    a.process_piece({}, {});
    EXPECT_EQ(a.clock(), 0u);
    EXPECT_TRUE(a.idle());
    const auto out_a = render(a, 1024);
    DrumEngine b = quick_kit();
    b.event(0, EventKind::NoteOn(38, 100));
    const auto out_b = render(b, 1024);
    // Two silent buffers would be equal as well, so the hit has to be heard before the comparison
    // means anything.
    ASSERT_NE(first_sound(out_b), out_b.size());
    EXPECT_EQ(out_a, out_b);
}

THREADED_TEST(KitEngine, StatisticsCountSegmentsAndNoteStartsWhileMeasuring) {
    DrumEngine e = quick_kit();
    std::vector<float> l(1024), r(1024);
    e.event(0, EventKind::NoteOn(36, 100));
    e.process(l, r);
    EXPECT_EQ(e.take_parts(), stream::Parts{});  // not measuring: nothing recorded

    // The flag lives outside the engine, so it is switched off again straight after the measured
    // block. No ASSERT stands between the two stores, since one that failed would return early and
    // leave it on.
    stream::MEASURING.store(true);
    // The events are queued out of offset order, and the block is still cut by offset: 300 and 700
    // split it into 0..300, 300..700 and 700..1024, the three segments expected below. The three
    // events at 300 share one cut.
    e.event(700, EventKind::NoteOn(99, 100));  // a choke: counted, mapped or not
    e.event(300, EventKind::NoteOn(42, 100));
    e.event(0, EventKind::NoteOn(36, 0));  // velocity 0: not a note start
    e.event(300, EventKind::NoteOn(38, 90));
    e.event(300, EventKind::NoteOn(20, 90));  // maps to nothing, still counted
    e.process(l, r);
    stream::MEASURING.store(false);
    const stream::Parts last = e.last_piece();
    EXPECT_EQ(last[stream::Parts::SEGMENTS], 3u);
    EXPECT_EQ(last[stream::Parts::NOTE_STARTS], 4u);
    EXPECT_EQ(last[stream::Parts::BLOCKS], 1u);
    EXPECT_GE(last[stream::Parts::VOICES_PEAK], 3u);  // kick, hi-hat, snare
    EXPECT_GT(last[stream::Parts::PARTIALS_PEAK], 0u);
    // The total taken here holds one block, not two, because the first block ran before measuring
    // began.
    const stream::Parts taken = e.take_parts();
    EXPECT_EQ(taken[stream::Parts::SEGMENTS], 3u);
    EXPECT_EQ(taken[stream::Parts::BLOCKS], 1u);
    EXPECT_EQ(e.take_parts(), stream::Parts{});  // cleared; no room, so no tail
}

THREADED_TEST(KitEngine, ScheduledHitsSplitTheBlockAtTheirFrames) {
    DrumEngine e = quick_kit();
    e.brush(static_cast<std::size_t>(Kind::Tom2), 100);
    // A set, because touches due at the same frame share one cut and must count once.
    std::set<std::uint64_t> inside;
    for (const auto& s : e.scheduled())
        if (s.due > 0 && s.due < 1024) inside.insert(s.due);
    ASSERT_FALSE(inside.empty());
    stream::MEASURING.store(true);
    std::vector<float> l(1024), r(1024);
    e.process(l, r);
    stream::MEASURING.store(false);
    // One segment from frame 0 (touches due there strike before it), one per later frame.
    EXPECT_EQ(e.last_piece()[stream::Parts::SEGMENTS], 1 + inside.size());
    // The touches of a stroke lie within 240 frames, so a single block of 1024 plays them all.
    EXPECT_TRUE(e.scheduled().empty());
    EXPECT_FALSE(voice(e, Kind::Tom2).silent);
}

THREADED_TEST(KitEngine, EventsAtOneOffsetActInQueueOrder) {
    DrumEngine a = quick_kit();
    a.event(10, EventKind::NoteOn(46, 100));
    a.event(10, EventKind::AllOff());
    // 2048 frames are 128 ms, well past the fade yet short enough for an untouched open hi-hat to
    // be ringing still, as `b` shows.
    render(a, 2048);
    EXPECT_TRUE(voice(a, Kind::HiHatOpen).silent);  // faded out within 10 ms
    DrumEngine b = quick_kit();
    b.event(10, EventKind::AllOff());
    b.event(10, EventKind::NoteOn(46, 100));
    render(b, 2048);
    EXPECT_FALSE(voice(b, Kind::HiHatOpen).silent);
}

TEST(KitEngine, TakenRoomLeavesTheOutputWithoutGain) {
    DrumEngine a = quick_kit();
    DrumEngine b = quick_kit();
    // Taking the room twice must report the same key and gain; the second call finds the gain
    // already handed over and must not answer with a gain of 1.
    for (int i = 0; i < 2; ++i) {
        const auto taken = b.take_room();
        ASSERT_TRUE(taken);
        EXPECT_FALSE(taken->room);
        EXPECT_EQ(taken->room_key, "off");
        EXPECT_EQ(taken->gain, 3.967f);
    }
    for (DrumEngine* e : {&a, &b}) e->event(3, EventKind::NoteOn(38, 110));
    const auto out_a = render(a, 1024);
    const auto out_b = render(b, 1024);
    ASSERT_NE(first_sound(out_a), out_a.size());
    // The comparison is exact, which holds only if the gain is the last factor applied to a
    // sample. After take_room() that multiplication is left to the caller.
    for (std::size_t i = 0; i < out_a.size(); ++i) ASSERT_EQ(out_a[i], out_b[i] * 3.967f) << i;
}

THREADED_TEST(KitEngine, KickAndTomsDriveTheSnareWires) {
    struct Case {
        int note;
        double wires;
        bool wakes;
    };
    // The hi-hat is the counter-example among the notes, and the kick with the wires at 0 the one
    // among the settings.
    for (const Case c : {Case{36, 1.0, true}, Case{41, 1.0, true}, Case{42, 1.0, false}, Case{36, 0.0, false}}) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " wires " << c.wires);
        params::Params sound;
        ASSERT_TRUE(sound.set("snare_wires", c.wires));
        DrumEngine e = quick_kit(7, sound);
        e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(c.note), 127));
        render(e, 512);
        EXPECT_EQ(!voice(e, Kind::Snare).silent, c.wakes);
        // This includes the kick with the wires at 0: the snare still receives the drive in
        // `sympathy`, but does not sound from it. The wires setting decides whether the voice
        // wakes, not whether it is driven.
        if (c.note != 42) {
            EXPECT_GT(voice(e, Kind::Snare).sympathy, 0.02);
        }
    }
}

// --- the note map played ---

// A cymbal left to ring counts as a voice, and keeps the engine from idling, while it is
// heard: once what it puts out has fallen 120 dB under its hit it counts no more, though it
// rings on far below that until it falls silent.
THREADED_TEST(KitEngine, ACymbalCountsUntilItIsNoLongerHeard) {
    DrumEngine e = quick_kit();
    e.event(0, EventKind::NoteOn(49, 127));
    float loudest = 0;
    // The first block runs unconditionally, since the hit is only queued and no voice counts
    // before it is rendered. The cap of 3000 blocks, 192 s at this rate, ends the test if the
    // cymbal never fades.
    for (std::size_t block = 0; block < 3000 && (block == 0 || e.active_voices() > 0); ++block) {
        const auto out = render(e, 1024);
        for (const float x : out) loudest = std::max(loudest, std::fabs(x));
        EXPECT_EQ(e.idle(), e.active_voices() == 0) << block;
    }
    ASSERT_EQ(e.active_voices(), 0u);
    EXPECT_TRUE(e.idle());
    const Sounding& crash = voice(e, Kind::Crash);
    EXPECT_FALSE(crash.silent);
    EXPECT_TRUE(crash.faint);
    const auto after = render(e, 1024);
    float now = 0;
    for (const float x : after) now = std::max(now, std::fabs(x));
    EXPECT_GT(now, 0.0f);
    // 1e-5 is -100 dB, which leaves 20 dB of room above the -120 dB at which the voice stops
    // counting.
    EXPECT_LT(now, loudest * 1e-5f);
    // Faint ends in silent, and a new hit is heard again.
    while (!crash.silent) render(e, 1024);
    EXPECT_EQ(e.active_voices(), 0u);
    e.event(0, EventKind::NoteOn(49, 127));
    render(e, 1024);
    EXPECT_EQ(e.active_voices(), 1u);
    EXPECT_FALSE(e.idle());
}

THREADED_TEST(KitNotes, VelocityZeroPlaysNothingAndVelocityOneStrikes) {
    DrumEngine e = quick_kit();
    e.event(0, EventKind::NoteOn(36, 0));
    // One frame is enough to play what is queued at offset 0, so the state of the voice can be
    // read straight afterwards.
    render(e, 1);
    EXPECT_TRUE(voice(e, Kind::Kick).silent);
    e.event(0, EventKind::NoteOn(36, 1));
    render(e, 1);
    EXPECT_FALSE(voice(e, Kind::Kick).silent);
    EXPECT_EQ(e.active_voices(), 1u);
}

TEST(KitNotes, NotesOutsideTheMapPlayNothing) {
    DrumEngine e = quick_kit();
    // Many of these sit right beside mapped notes: 34 below 35, 88 and 90 around 89, 96 and 100
    // around the chokes 97 to 99, 101 and 103 around 102. Notes 39 and 56 have a sound only in the
    // machine rows, and 200 lies above the MIDI range.
    for (const int note : {0, 20, 34, 39, 54, 56, 58, 60, 88, 90, 96, 100, 101, 103, 109, 127, 200})
        e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(note), 127));
    const auto out = render(e, 2048);
    EXPECT_EQ(first_sound(out), out.size());
    EXPECT_TRUE(e.idle());
}

THREADED_TEST(KitNotes, ClosedAndPedalHiHatCutTheOpenOne) {
    struct Case {
        int first, second;
        Kind rings;
        bool cut;
    };
    for (const Case c : {Case{46, 42, Kind::HiHatOpen, true}, Case{46, 44, Kind::HiHatOpen, true},
                         Case{42, 46, Kind::HiHatClosed, false}, Case{46, 38, Kind::HiHatOpen, false}}) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        DrumEngine e = quick_kit();
        e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(c.first), 110));
        e.event(100, EventKind::NoteOn(static_cast<std::uint8_t>(c.second), 110));
        // 101 frames include frame 100, where the second note acts, so a cut shows as a fade that
        // has just left 1.0.
        render(e, 101);
        EXPECT_EQ(voice(e, c.rings).fade < 1.0, c.cut);
        render(e, static_cast<std::size_t>(0.07 * RATE));  // 60 dB in 50 ms, the end of the fade at 80 dB
        EXPECT_EQ(voice(e, c.rings).silent, c.cut);
    }
}

THREADED_TEST(KitNotes, CymbalChokesFadeTheirCymbal) {
    for (const auto& [note, choke, piece] :
         {std::tuple{49, 97, Kind::Crash}, std::tuple{57, 98, Kind::Crash2}, std::tuple{51, 99, Kind::Ride}}) {
        DrumEngine e = quick_kit();
        e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(note), 120));
        render(e, 1024);
        EXPECT_EQ(voice(e, piece).fade, 1.0);
        // Velocity 1 is enough to choke: the strength of the note does not matter here, only that
        // it starts.
        e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(choke), 1));
        render(e, 1);
        EXPECT_LT(voice(e, piece).fade, 1.0) << choke;
        render(e, static_cast<std::size_t>(0.14 * RATE));  // 60 dB in 0.1 s, 80 dB in 0.134 s
        EXPECT_TRUE(voice(e, piece).silent) << choke;
    }
}

TEST(KitNotes, BrushStrokesSpreadSixteenTouchesOverFifteenMilliseconds) {
    DrumEngine e = quick_kit();
    e.brush(static_cast<std::size_t>(Kind::Snare), 100);
    ASSERT_EQ(e.scheduled().size(), 16u);
    for (const auto& s : e.scheduled()) {
        EXPECT_EQ(s.piece, static_cast<std::uint8_t>(Kind::Snare));
        EXPECT_LT(s.due, static_cast<std::uint64_t>(0.015 * RATE));
        EXPECT_EQ(s.level, 1.0);
        EXPECT_EQ(s.hit.scrape, 0.24);
    }
    // A second stroke adds to the touches that wait instead of replacing them, 16 + 16 = 32,
    // unlike a roll, which drops the one before it.
    e.brush(static_cast<std::size_t>(Kind::Ride), 100);
    ASSERT_EQ(e.scheduled().size(), 32u);
    EXPECT_EQ(e.scheduled().back().hit.scrape, 0.12);
}

THREADED_TEST(KitNotes, BrushesOnlyWithControllerValueOne) {
    struct Case {
        int brushes, note;
        Kind piece;
        bool brushed;
    };
    for (const Case c :
         {Case{1, 38, Kind::Snare, true}, Case{1, 42, Kind::HiHatClosed, true}, Case{1, 37, Kind::Snare, false},
          Case{1, 36, Kind::Kick, false}, Case{1, 44, Kind::HiHatPedal, false}, Case{127, 38, Kind::Snare, false},
          Case{0, 38, Kind::Snare, false}}) {
        SCOPED_TRACE(testing::Message() << "brushes " << c.brushes << " note " << c.note);
        DrumEngine e = quick_kit();
        // The controller has to be queued ahead of the note, because events at one offset act in
        // queue order. Only the value 1 selects brushes; 127 plays sticks just as 0 does.
        e.event(0, EventKind::Brushes(static_cast<std::uint8_t>(c.brushes)));
        e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(c.note), 100));
        render(e, 1);
        // A stroke leaves its later touches waiting; a stick strikes at once.
        EXPECT_EQ(!e.scheduled().empty(), c.brushed);
        // With the frame above, 241 frames have now passed, and the last touch is due before frame
        // 240.
        render(e, static_cast<std::size_t>(0.015 * RATE));
        EXPECT_TRUE(e.scheduled().empty());
        EXPECT_FALSE(voice(e, c.piece).silent);
    }
}

TEST(KitNotes, HeldSweepTouchesTheSnareAboutEveryTwoMilliseconds) {
    DrumEngine e = quick_kit();
    e.event(0, EventKind::NoteOn(102, 100));
    render(e, 1);
    ASSERT_TRUE(e.sweep());
    EXPECT_GT(voice(e, Kind::Snare).brush_in, 0.0);
    EXPECT_FALSE(voice(e, Kind::Snare).silent);
    // The frame just rendered may already have left touches waiting, so only the growth is
    // counted.
    const std::size_t before = e.scheduled().size();
    // Asking for touches up to a clock time fills the schedule without rendering. One second at a
    // touch every 2 ms gives about 500, and the bounds of 400 and 600 leave room for uneven
    // spacing.
    e.sweep_touches(e.clock() + static_cast<std::uint64_t>(RATE));  // one second ahead
    const std::size_t touches = e.scheduled().size() - before;
    EXPECT_GT(touches, 400u);
    EXPECT_LT(touches, 600u);
    for (const auto& s : e.scheduled()) EXPECT_EQ(s.piece, static_cast<std::uint8_t>(Kind::Snare));
    e.event(0, EventKind::NoteOff(102));
    render(e, 1);
    EXPECT_FALSE(e.sweep());
    EXPECT_EQ(voice(e, Kind::Snare).brush_in, 0.0);
}

THREADED_TEST(KitNotes, ASecondRollReplacesTheFirstAndAllOffStopsIt) {
    DrumEngine e = quick_kit();
    e.event(0, EventKind::NoteOn(89, 110));
    render(e, 1);
    ASSERT_FALSE(e.scheduled().empty());
    std::uint64_t last = 0;
    for (const auto& s : e.scheduled()) {
        EXPECT_EQ(s.level, 0.4);
        last = std::max(last, s.due);
    }
    EXPECT_GT(last, static_cast<std::uint64_t>(0.5 * RATE));  // a fresh roll lasts about 0.77 s
    EXPECT_LT(last, static_cast<std::uint64_t>(0.85 * RATE));

    // Together with the frame rendered above, this puts the second note at frame 1600, 0.1 s after
    // the first.
    render(e, static_cast<std::size_t>(0.1 * RATE) - 1);
    const std::uint64_t second = e.clock();
    e.event(0, EventKind::NoteOn(89, 110));
    render(e, 1);
    ASSERT_FALSE(e.scheduled().empty());
    for (const auto& s : e.scheduled()) {
        EXPECT_GE(s.due, second);  // the first roll's strokes are gone
        // The second roll ends by about frame 1600 + 3744 = 5344, while the first reached past
        // frame 8000. A stroke left over from the first roll would therefore break this bound. It
        // also shows that a roll repeated after 0.1 s is shorter than a fresh one.
        EXPECT_LE(s.due - second, static_cast<std::uint64_t>(0.234 * RATE));
    }
    e.event(0, EventKind::AllOff());
    render(e, 1);
    EXPECT_TRUE(e.scheduled().empty());
}

THREADED_TEST(KitNotes, AllOffSilencesEverythingAndEndsTechniques) {
    DrumEngine e = quick_kit();
    e.event(0, EventKind::Brushes(1));
    e.event(0, EventKind::NoteOn(102, 100));
    for (const int note : {36, 38, 42, 49, 51, 89}) e.event(0, EventKind::NoteOn(static_cast<std::uint8_t>(note), 100));
    render(e, 512);
    EXPECT_FALSE(e.idle());
    e.event(0, EventKind::AllOff());
    // Waiting touches, the sweep and the brush mode end in the very frame of the event; the voices
    // still need their short fade.
    render(e, 1);
    EXPECT_TRUE(e.scheduled().empty());
    EXPECT_FALSE(e.sweep());
    EXPECT_EQ(e.brushes(), 0);
    // 20 ms is twice the 10 ms within which the fade ends.
    render(e, static_cast<std::size_t>(0.02 * RATE));
    EXPECT_TRUE(e.idle());
}

}  // namespace
