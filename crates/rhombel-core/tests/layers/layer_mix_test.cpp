/*
 * Drives a mixer of five layer slots with small test engines and checks the events an engine
 * received, the samples that come out and the mixer's own state. An event passes a slot's channel
 * mask and octave shift, then goes straight to the engine or waits in the slot's delay queue until
 * a render call reaches its frame. Replacing or retiring a layer moves its engine to the ringing
 * list, where it fades while its hall can go on sounding. Mixer time advances only through render
 * calls, so the order of calls and events in a test decides the expected numbers. Traces are
 * shared with the engines, so they can still be read after an engine is destroyed.
 */
#include "support/threaded.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tone_engine.hpp"

namespace {

using namespace layers_test;
using namespace rhombel_core::stream;
using namespace rhombel_core::stream::layers;

// At this rate one millisecond is 48 frames, which the delay and ring-out numbers below rely on.
constexpr double RATE = 48000;

struct Block {
    std::vector<float> l, r;
};

// One call of the mixer: process for whole blocks outside piece mode, else process_piece.
Block call(LayerMix& m, std::size_t n = BLOCK) {
    // The buffers start at 9 rather than 0, so a sample the mixer fails to overwrite, or only adds
    // to, shows up in the checks.
    Block b{std::vector<float>(n, 9.0f), std::vector<float>(n, 9.0f)};
    if (m.piece_mode || n != BLOCK)
        m.process_piece(b.l, b.r);
    else
        m.process(b.l, b.r);
    return b;
}

// Bit n of the mask stands for channel index n, the octave shifts by 12 keys, the delay is in
// milliseconds and the level in decibels.
LayerSettings on(std::uint16_t channels, std::int8_t octave = 0, float delay = 0, float level = 0) {
    LayerSettings s;
    s.channels = channels;
    s.octave = octave;
    s.delay = delay;
    s.level = level;
    return s;
}

// Drops the call number and offset, for tests in which only the order and content of the events
// matter.
std::vector<EventKind> kinds(const Trace& t) {
    std::vector<EventKind> k;
    k.reserve(t.got.size());
    for (const auto& g : t.got) k.push_back(g.kind);
    return k;
}

// Keys are shifted first and then checked against 21 to 108: 100 + 12 = 112 and 30 - 12 = 18 are
// dropped for that layer alone, while the other layers still get the event. Pedals and brushes
// carry no key, so the octave leaves them as they are.
THREADED_TEST(LayerMix, RoutesByChannelMaskAndOctave) {
    LayerMix m(RATE);
    auto a = std::make_shared<Trace>(), b = std::make_shared<Trace>(), c = std::make_shared<Trace>();
    m.set(0, tone(a), on(0x0001));
    m.set(1, tone(b), on(0x0003, +1));
    m.set(2, tone(c), on(0x0002, -1));
    m.event_on(5, 0, EventKind::NoteOn(100, 90));  // a: 100; b: 112 is out of range; c: not its channel
    m.event_on(7, 1, EventKind::NoteOn(30, 64));   // b: 42; c: 18 is out of range
    m.event_on(9, 17, EventKind::NoteOff(60));     // channel 17 is index 1: b 72, c 48
    m.event_on(3, 0, EventKind::Sustain(80));      // a and b, unchanged
    m.event(4, EventKind::Brushes(1));             // channel index 0
    EXPECT_EQ(a->got,
              (std::vector<Got>{
                  {0, 5, EventKind::NoteOn(100, 90)}, {0, 3, EventKind::Sustain(80)}, {0, 4, EventKind::Brushes(1)}}));
    EXPECT_EQ(b->got, (std::vector<Got>{{0, 7, EventKind::NoteOn(42, 64)},
                                        {0, 9, EventKind::NoteOff(72)},
                                        {0, 3, EventKind::Sustain(80)},
                                        {0, 4, EventKind::Brushes(1)}}));
    EXPECT_EQ(c->got, (std::vector<Got>{{0, 9, EventKind::NoteOff(48)}}));
    // The held state records shifted keys, the ones the engine hears, and a dropped note such as
    // 112 must not count as held or nothing would ever release it.
    EXPECT_TRUE(m.slots[0]->held.has(100));
    EXPECT_TRUE(m.slots[0]->held.sustain);
    EXPECT_TRUE(m.slots[1]->held.has(42));
    EXPECT_FALSE(m.slots[1]->held.has(112));
    EXPECT_FALSE(m.slots[2]->held.holds_anything());
    // 42 - 12 is the incoming key that the octave of layer b turns back into 42.
    m.event_on(0, 1, EventKind::NoteOn(42 - 12, 0));  // a release by velocity 0
    m.event_on(0, 0, EventKind::AllOff());
    EXPECT_FALSE(m.slots[1]->held.holds_anything());
    EXPECT_FALSE(m.slots[0]->held.holds_anything());
    // AllOff clears what the layers hold but not the pedal memory, which a layer installed later
    // is given.
    EXPECT_EQ(m.pedals[0][0].value, 80);
    EXPECT_EQ(m.pedals[0][0].sequence, 1u);
}

// Delays are clamped to 0 to 250 ms, NaN counts as 0, and the result is rounded to the nearest
// frame: 0.01 ms is 0.48 frames and gives 0, 0.0105 ms is 0.504 and gives 1. 1000 ms ends at 250
// ms, which is 12000 frames.
TEST(LayerMix, DelaysEventsByWholeFrames) {
    struct Case {
        float delay_ms;
        std::uint64_t frames;
    };
    const Case cases[] = {{0, 0},   {10, 480},  {1000, 12000}, {250, 12000}, {-5, 0},
                          {NAN, 0}, {0.01f, 0}, {0.0105f, 1},  {21.3f, 1022}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << k.delay_ms);
        LayerMix m(RATE);
        auto t = std::make_shared<Trace>();
        m.set(0, tone(t), on(0xFFFF, 0, k.delay_ms));
        call(m);  // the delay counts from the mixer's frame
        m.event(100, EventKind::NoteOn(60, 100));
        // An undelayed event has already reached the engine, so nothing is pending and the mixer
        // is idle; a queued event keeps it from being idle.
        EXPECT_EQ(m.idle(), k.frames == 0);
        // With 10 ms the event is due at 1024 + 100 + 480 = 1604, so it arrives in call 1 at
        // offset 580. With 250 ms it is due at 13124, which is call 12, offset 836.
        const std::uint64_t due = BLOCK + 100 + k.frames;
        while (t->got.empty()) call(m);
        ASSERT_EQ(t->got.size(), 1u);
        EXPECT_EQ(t->got[0].call, due / BLOCK);
        EXPECT_EQ(t->got[0].offset, due % BLOCK);
    }
}

// The queue is kept in order of due frame, not of arrival. Once it holds anything, undelayed
// events must join it too, or the release due at 600 would reach the engine ahead of its note,
// which is due at 480.
TEST(LayerMix, UndelayedEventsWaitBehindQueuedOnes) {
    LayerMix m(RATE);
    auto t = std::make_shared<Trace>();
    m.set(0, tone(t), on(0xFFFF, 0, 10));
    m.event(0, EventKind::NoteOn(60, 100));  // due at 480
    // The setting is changed in place, so the note already queued keeps its due frame of 480 and
    // only later events see the new delay.
    m.slots[0]->settings.delay = 0;
    m.event(600, EventKind::NoteOff(60));  // no delay, but the queue holds an event
    m.event(100, EventKind::Sustain(90));  // no delay: due at 100, before the note
    EXPECT_TRUE(t->got.empty());
    EXPECT_EQ(m.slots[0]->queue.size(), 3u);
    call(m);
    EXPECT_EQ(t->got, (std::vector<Got>{{0, 100, EventKind::Sustain(90)},
                                        {0, 480, EventKind::NoteOn(60, 100)},
                                        {0, 600, EventKind::NoteOff(60)}}));
    m.event(7, EventKind::NoteOn(61, 1));  // queue empty again: straight through
    EXPECT_EQ(t->got.back(), (Got{1, 7, EventKind::NoteOn(61, 1)}));
}

// The mixer remembers pedals per channel even when no layer listens, so a layer installed while a
// pedal is down starts in the right state. For each pedal kind the latest event among the layer's
// channels counts, and a value of 0 is not replayed because a new engine starts with its pedals
// up.
TEST(LayerMix, ReplaysTheLastPedalsOfTheNewLayersChannels) {
    struct Event {
        std::uint8_t channel;
        EventKind kind;
    };
    struct Case {
        const char* name;
        std::vector<Event> before;
        std::uint16_t channels;
        std::vector<EventKind> replayed;
        bool sustain, sostenuto;
    };
    const Case cases[] = {
        {"a pedal on a channel nobody listened to",
         {{3, EventKind::Sustain(100)}},
         1 << 3,
         {EventKind::Sustain(100)},
         true,
         false},
        {"the later pedal of two channels wins",
         {{3, EventKind::Sustain(127)}, {5, EventKind::Sustain(0)}},
         (1 << 3) | (1 << 5),
         {},
         false,
         false},
        {"a pedal last at 0", {{3, EventKind::Sustain(90)}, {3, EventKind::Sustain(0)}}, 1 << 3, {}, false, false},
        {"another channel's pedal", {{3, EventKind::Sustain(100)}}, 1 << 4, {}, false, false},
        {"all three kinds in order",
         {{2, EventKind::Soft(30)}, {2, EventKind::Sostenuto(70)}, {9, EventKind::Sustain(20)}},
         0xFFFF,
         {EventKind::Sustain(20), EventKind::Sostenuto(70), EventKind::Soft(30)},
         false,
         true},
    };
    // In the last case the replay order is sustain, sostenuto, soft, whatever order they arrived
    // in. Sustain(20) is replayed but does not count as held, while Sostenuto(70) does.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LayerMix m(RATE);
        for (const auto& e : k.before) m.event_on(0, e.channel, e.kind);
        auto t = std::make_shared<Trace>();
        m.set(1, tone(t), on(k.channels));
        EXPECT_EQ(kinds(*t), k.replayed);
        for (const auto& g : t->got) EXPECT_EQ(g.offset, 0u);
        EXPECT_EQ(m.slots[1]->held.sustain, k.sustain);
        EXPECT_EQ(m.slots[1]->held.sostenuto, k.sostenuto);
        EXPECT_FALSE(m.slots[1]->held.any_note());
    }
}

// The 10 ms delay keeps all four events in the queue at the moment of retiring. A soft retire
// throws away the waiting note-on but keeps releases and pedals, a note-on with velocity 0 being a
// release. A hard retire empties the queue and releases everything at once.
TEST(LayerMix, SoftAndHardRetire) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard" : "soft");
        LayerMix m(RATE);
        auto t = std::make_shared<Trace>();
        m.set(2, tone(t), on(0xFFFF, 0, 10, -6));
        m.event(0, EventKind::NoteOn(60, 100));
        m.event(1, EventKind::NoteOff(61));
        m.event(2, EventKind::Sustain(100));
        m.event(3, EventKind::NoteOn(62, 0));
        m.retire(2, hard);
        EXPECT_FALSE(m.slots[2]);
        ASSERT_EQ(m.ringing.size(), 1u);
        const Ringing& r = *m.ringing[0];
        EXPECT_EQ(r.slot, 2u);
        EXPECT_EQ(r.hold, 60u * 48000);
        // The ring-out lasts six seconds: two at full level, then a fade whose length is the four
        // seconds checked next. The hold of 60 seconds limits how long held keys may postpone it.
        EXPECT_EQ(r.remaining, 6u * 48000);
        EXPECT_EQ(r.length, 4u * 48000);
        EXPECT_FLOAT_EQ(r.gain, std::pow(10.0f, -6.0f / 20));
        EXPECT_EQ(r.start_factor, 1.0f);
        if (hard) {
            // 88 key releases for keys 21 to 108, then three pedal releases, make 91 events; key
            // 21 is at index 0 and key 108 at index 87.
            ASSERT_EQ(t->got.size(), 91u);
            for (int key = 21; key <= 108; ++key) EXPECT_EQ(t->got[key - 21].kind, EventKind::NoteOff(key));
            EXPECT_EQ(t->got[88].kind, EventKind::Sustain(0));
            EXPECT_EQ(t->got[89].kind, EventKind::Sostenuto(0));
            EXPECT_EQ(t->got[90].kind, EventKind::Soft(0));
            EXPECT_TRUE(r.queue.empty());
            EXPECT_FALSE(r.held.holds_anything());
        } else {
            EXPECT_TRUE(t->got.empty());
            ASSERT_EQ(r.queue.size(), 3u);
            EXPECT_EQ(r.queue[0].kind, EventKind::NoteOff(61));
            EXPECT_EQ(r.queue[1].kind, EventKind::Sustain(100));
            EXPECT_EQ(r.queue[2].kind, EventKind::NoteOn(62, 0));
            // Key 60 counts as held although its note-on never reached the engine: held keys are
            // noted when an event enters the mixer, not when the queue delivers it.
            EXPECT_TRUE(r.held.has(60));
            EXPECT_TRUE(r.held.sustain);
        }
    }
    LayerMix m(RATE);
    m.retire(4, true);  // an empty slot: nothing happens
    EXPECT_TRUE(m.ringing.empty());
}

// A replaced engine must still hear releases, or its held keys would keep sounding, but new notes
// belong to its successor. It keeps its own channels and octave: release 50 arrives as 62 at the
// old engine and as 50 at the new one.
THREADED_TEST(LayerMix, RingingEnginesHearReleasesButNoNewNotes) {
    LayerMix m(RATE);
    auto old = std::make_shared<Trace>(), now = std::make_shared<Trace>();
    m.set(0, tone(old), on(0x0001, 1));
    m.event(0, EventKind::NoteOn(50, 100));
    m.set(0, tone(now), on(0x0001));
    // Forgets the first note, so the list compared below holds only what arrives while the engine
    // rings.
    old->got.clear();
    m.event(0, EventKind::NoteOn(50, 0));
    m.event(0, EventKind::NoteOn(51, 100));
    m.event(0, EventKind::NoteOff(52));
    m.event(0, EventKind::Brushes(1));
    m.event(0, EventKind::AllOff());
    m.event_on(0, 1, EventKind::NoteOff(53));  // not its channel
    EXPECT_EQ(kinds(*old), (std::vector<EventKind>{EventKind::NoteOn(62, 0), EventKind::NoteOff(64),
                                                   EventKind::Brushes(1), EventKind::AllOff()}));
    EXPECT_EQ(kinds(*now),
              (std::vector<EventKind>{EventKind::NoteOn(50, 0), EventKind::NoteOn(51, 100), EventKind::NoteOff(52),
                                      EventKind::Brushes(1), EventKind::AllOff()}));
}

// A layer that plays a steady level of 1 on the left until the end of time.
std::unique_ptr<ToneEngine> steady(const std::shared_ptr<Trace>& t, ToneOptions o = {}) {
    // The note below goes directly to the engine, not through the mixer, so the mixer sees no held
    // key and a ring-out of this engine counts down from the first frame.
    o.decay = 1.0f;
    auto e = tone(t, std::move(o));
    e->event(0, EventKind::NoteOn(61, 127));
    t->got.clear();
    return e;
}

THREADED_TEST(LayerMix, ReplacedEngineRingsOutOverTwoAndFourSeconds) {
    LayerMix m(RATE);
    auto old = std::make_shared<Trace>();
    m.set(0, steady(old), on(0xFFFF));
    call(m);
    m.set(0, tone(std::make_shared<Trace>()), on(0xFFFF));
    // At 48000 Hz the ring-out keeps its level for 96000 frames, then falls linearly to
    // 0 over 192000 frames.
    auto level = [](double frame) { return std::min((288000.0 - frame) / 192000.0, 1.0); };
    std::size_t calls = 0;
    while (!m.ringing.empty()) {
        const Block b = call(m);
        // The gain runs in a straight line between its values at the two ends of a call, even when
        // the curve bends inside it. Call 93 covers frames 95232 to 96256, so it already slopes
        // from 1 to about 0.9987, though the fade proper starts at frame 96000.
        const double start = double(calls * BLOCK), end = std::min(start + BLOCK, 288000.0);
        const double g0 = level(start), g1 = level(end);
        ASSERT_NEAR(b.l[0], g0, 1e-6) << "call " << calls;
        ASSERT_NEAR(b.l[BLOCK - 1], g0 + (g1 - g0) * 1023.0 / 1024.0, 1e-6) << "call " << calls;
        ++calls;
        ASSERT_LT(calls, 400u);
    }
    // 288000 / 1024 = 281.25, so the last call starts 256 frames before the end and spreads the
    // rest of the fade over its whole length.
    EXPECT_EQ(calls, 282u);  // dropped after the call in which the ring-out reached 0
    EXPECT_EQ(old->destroyed.load(), 1);
    EXPECT_EQ(call(m).l[0], 0.0f);
}

// The countdown stands still while the engine holds a key or has events waiting. At 1024 frames a
// second one call is one second, so six seconds of ring-out are 6144 frames.
TEST(LayerMix, HeldKeysAndQueuedEventsStopTheRingOut) {
    const double rate = 1024;  // one block a second
    LayerMix m(rate);
    auto old = std::make_shared<Trace>();
    m.set(0, steady(old), on(0xFFFF));
    m.event(0, EventKind::NoteOn(70, 100));  // held
    m.retire(0, false);
    for (int c = 0; c < 59; ++c) {
        call(m);
        ASSERT_EQ(m.ringing[0]->remaining, 6u * 1024) << c;
    }
    call(m);  // the sixtieth second: the hold is over
    EXPECT_FALSE(m.ringing[0]->held.holds_anything());
    // The call that ends the hold also counts toward the ring-out, so 1024 frames are gone
    // already.
    EXPECT_EQ(m.ringing[0]->remaining, 5u * 1024);

    // 250 ms at this rate are 256 frames. The first 200-frame call ends before that and leaves the
    // countdown alone; the second covers frames 200 to 399, delivers the release and counts in
    // full.
    LayerMix q(rate);
    q.set(0, steady(std::make_shared<Trace>()), on(0xFFFF, 0, 250));
    q.event(0, EventKind::NoteOff(70));  // waits 256 frames in the queue
    q.retire(0, false);
    call(q, 200);
    EXPECT_EQ(q.ringing[0]->remaining, 6u * 1024);
    call(q, 200);  // delivered at the start of this call, which then decays
    EXPECT_EQ(q.ringing[0]->remaining, 6u * 1024 - 200);
}

// More than three ringing engines is too many, so the oldest ones that hold nothing get a fade of
// at most 12000 frames, a quarter of a second. An engine with a held key is passed over, and one
// already cut is not cut again.
THREADED_TEST(LayerMix, AFourthRingingEngineCutsTheOthersShort) {
    LayerMix m(RATE);
    std::vector<std::shared_ptr<Trace>> t(6);
    for (auto& x : t) x = std::make_shared<Trace>();
    m.set(0, steady(t[0]), on(0xFFFF));
    for (int c = 0; c < 100; ++c) call(m);
    m.set(0, steady(t[1]), on(0xFFFF));  // t0 rings
    for (int c = 0; c < 100; ++c) call(m);
    m.event(0, EventKind::NoteOn(80, 100));  // t1 holds a key
    m.set(0, steady(t[2]), on(0xFFFF));
    m.set(0, steady(t[3]), on(0xFFFF));
    ASSERT_EQ(m.ringing.size(), 3u);
    const std::uint64_t r0 = 288000 - 100 * 1024;  // in its fade: 185600 of 192000
    EXPECT_EQ(m.ringing[0]->remaining, r0);
    m.set(0, steady(t[4]), on(0xFFFF));  // a fourth: the oldest holding nothing is cut
    ASSERT_EQ(m.ringing.size(), 4u);
    // 185600 / 192000 is about 0.967, the level the first engine has faded to. It becomes the
    // gain, and remaining and length both become about 11600 frames, so the short fade starts at
    // the current level without a jump and keeps the slope of a full quarter-second fade.
    const double frac = double(r0) / 192000.0;
    EXPECT_EQ(m.ringing[0]->remaining, std::uint64_t(frac * 12000));
    EXPECT_EQ(m.ringing[0]->length, std::uint64_t(frac * 12000));
    EXPECT_FLOAT_EQ(m.ringing[0]->gain, float(frac));
    EXPECT_TRUE(m.ringing[1]->held.has(80));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(m.ringing[i]->length, 192000u);
    m.set(0, steady(t[5]), on(0xFFFF));  // a fifth: t2 is cut too; t1 still holds
    ASSERT_EQ(m.ringing.size(), 5u);
    EXPECT_EQ(m.ringing[0]->remaining, std::uint64_t(frac * 12000));
    // This engine was still at full level, so it gets the whole 12000 frames.
    EXPECT_EQ(m.ringing[2]->remaining, 12000u);
    EXPECT_EQ(m.ringing[2]->length, 12000u);
    EXPECT_EQ(m.ringing[1]->remaining, 288000u);
    EXPECT_TRUE(m.ringing[1]->held.has(80));
}

// Muting is a ramp over one call, not a switch, so it does not click. The ramp at sample i is 1 -
// i / 1024 on the way down and i / 1024 on the way up.
THREADED_TEST(LayerMix, MutedLayersAndUnmutedRingOut) {
    LayerMix m(RATE);
    auto a = std::make_shared<Trace>();
    m.set(0, steady(a), on(0xFFFF));
    m.slots[0]->muted = true;
    Block b = call(m);  // ramps down over one call
    EXPECT_EQ(b.l[0], 1.0f);
    EXPECT_NEAR(b.l[BLOCK - 1], 1.0 / 1024, 1e-6);
    EXPECT_EQ(call(m).l[0], 0.0f);
    EXPECT_EQ(a->calls, 2u);                                // a muted layer still renders
    m.set(0, tone(std::make_shared<Trace>()), on(0xFFFF));  // noted muted: the new layer is muted too
    EXPECT_TRUE(m.slots[0]->muted);
    EXPECT_EQ(m.slots[0]->gain, 0.0f);
    ASSERT_EQ(m.ringing.size(), 1u);
    // The layer's level and the current mute factor are kept apart: the gain stays 1 for a later
    // unmute, while the factor of 0 makes the ring-out go on from silence instead of jumping to
    // full level.
    EXPECT_EQ(m.ringing[0]->gain, 1.0f);
    EXPECT_EQ(m.ringing[0]->start_factor, 0.0f);
    b = call(m);
    EXPECT_EQ(b.l[BLOCK - 1], 0.0f);
    m.slots[0]->muted = false;
    m.ringing[0]->muted = false;
    b = call(m);  // back over one call
    EXPECT_EQ(b.l[0], 0.0f);
    EXPECT_NEAR(b.l[BLOCK - 1], 1023.0 / 1024, 1e-6);
    // Only a few thousand frames have passed since the replacement, so the ring-out is still in
    // its two seconds at full level.
    EXPECT_EQ(call(m).l[0], 1.0f);
}

// Two layers whose halls have no room: a hall's buffers then show exactly what the
// layers fed into it.
THREADED_TEST(LayerMix, CrossfadeWeightsBetweenHalls) {
    struct Case {
        std::size_t n;
        std::vector<std::pair<double, double>> weights;  // source weight at the start and end of each call
    };
    // The crossfade takes 1920 frames, 40 ms, whatever the call length. Each call lowers the
    // source weight by n / 1920 and stops at 0: 1024 leaves 896, then nothing, while 256-frame
    // calls need eight steps because 1920 / 256 = 7.5.
    const Case cases[] = {
        {1024, {{1.0, 896.0 / 1920}, {896.0 / 1920, 0.0}}},
        {256,
         {{1.0, 1664.0 / 1920},
          {1664.0 / 1920, 1408.0 / 1920},
          {1408.0 / 1920, 1152.0 / 1920},
          {1152.0 / 1920, 896.0 / 1920},
          {896.0 / 1920, 640.0 / 1920},
          {640.0 / 1920, 384.0 / 1920},
          {384.0 / 1920, 128.0 / 1920},
          {128.0 / 1920, 0.0}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.n << "-frame calls");
        LayerMix m(RATE);
        // Piece mode sends the 1024-frame case through process_piece too, so both call lengths
        // take the same path.
        ASSERT_TRUE(m.pieces());
        m.set(0, steady(std::make_shared<Trace>(), {.room = make_room("a", 1, 0, RATE, 0, false)}), on(0xFFFF));
        m.set(1, tone(std::make_shared<Trace>(), {.room = make_room("b", 1, 0, RATE, 0, false)}), on(0xFFFF));
        m.room_mask = 0b11;
        m.room_slot = 0;
        // One call with the first room slot settles both layers on hall 0, so the change to slot 1
        // below has a source to fade from.
        call(m, k.n);
        EXPECT_EQ(m.slots[0]->target, 0u);
        EXPECT_EQ(m.slots[1]->target, 0u);
        EXPECT_FALSE(m.slots[0]->fade);
        m.room_slot = 1;
        for (std::size_t c = 0; c < k.weights.size(); ++c) {
            const Block b = call(m, k.n);
            const auto [fs, fe] = k.weights[c];
            const double step = (fe - fs) / double(k.n);
            EXPECT_NEAR(m.halls[0]->left[0], fs, 1e-6) << c;
            EXPECT_NEAR(m.halls[0]->left[k.n - 1], fs + step * double(k.n - 1), 1e-6) << c;
            // The two weights add up to 1 at every sample, which keeps the summed output steady
            // during the move.
            EXPECT_NEAR(m.halls[1]->left[0], 1 - fs, 1e-6) << c;
            EXPECT_NEAR(m.halls[1]->left[k.n - 1], 1 - fs - step * double(k.n - 1), 1e-6) << c;
            EXPECT_NEAR(b.l[k.n / 2], 1.0, 1e-6);  // rooms absent: the sum is the layer itself
            // The fade is dropped in the same call that brings the source weight to 0.
            EXPECT_EQ(m.slots[0]->fade.has_value(), c + 1 < k.weights.size());
        }
        EXPECT_EQ(m.slots[0]->target, 1u);
    }
}

// Layers share a hall only if the room slot is one of the five, is in the mask, is filled and has
// a hall, and at least two layers in the mask have halls. Otherwise each layer feeds its own hall.
// A layer without a hall gets no target in either case.
THREADED_TEST(LayerMix, SharedHallOnlyWhenTheRoomSlotQualifies) {
    struct Case {
        const char* name;
        std::uint8_t mask;
        std::size_t room_slot;
        std::optional<std::size_t> t0, t1, t2;
    };
    // Slots 0 and 1 have halls 0 and 1, slot 2 has none, slot 3 is empty.
    const Case cases[] = {
        {"shared", 0b111, 1, 1, 1, std::nullopt},
        {"one layer with a hall in the mask", 0b101, 0, 0, 1, std::nullopt},
        {"room slot outside the mask", 0b011, 2, 0, 1, std::nullopt},
        {"room slot empty", 0b1011, 3, 0, 1, std::nullopt},
        {"room slot without a hall", 0b111, 2, 0, 1, std::nullopt},
        {"room slot above 4", 0xFF, 7, 0, 1, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LayerMix m(RATE);
        m.set(0, steady(std::make_shared<Trace>(), {.room = make_room("a", 1, 0.5, RATE)}), on(0xFFFF));
        m.set(1, steady(std::make_shared<Trace>(), {.room = make_room("b", 1, 0.5, RATE)}), on(0xFFFF));
        m.set(2, steady(std::make_shared<Trace>()), on(0xFFFF));
        m.room_mask = k.mask;
        m.room_slot = k.room_slot;
        call(m);
        EXPECT_EQ(m.slots[0]->target, k.t0);
        EXPECT_EQ(m.slots[1]->target, k.t1);
        EXPECT_EQ(m.slots[2]->target, k.t2);
    }
}

// Identity rooms with different amounts: a hall's factor is 1 + 0.8 x amount.
THREADED_TEST(LayerMix, HallsApplyTheirRoomAndGain) {
    // The level of -6 dB is a factor g of about 0.501, so the first check expects 1.4 x 2 x 0.501,
    // about 1.40.
    LayerMix m(RATE);
    // Own hall, not shared: room on the engine's buffers, then the layer's gain.
    m.set(0, steady(std::make_shared<Trace>(), {.room = make_room("a", 2, 0.5, RATE)}), on(0xFFFF, 0, 0, -6));
    Block b = call(m);
    const float g = std::pow(10.0f, -6.0f / 20);
    EXPECT_NEAR(b.l[500], 1.4 * 2 * g, 1e-5);
    // A second layer shares the first one's hall at its own engine gain.
    m.set(1, steady(std::make_shared<Trace>(), {.room = make_room("b", 0.5f, 0.0, RATE)}), on(0xFFFF));
    m.room_mask = 0b11;
    m.room_slot = 0;
    b = call(m);  // no fade: slot 1 had no target before
    // The second room has amount 0 and would give a factor of 1 in its own hall; 1.4 on its 0.5
    // shows that it takes the first layer's room but keeps its own engine gain.
    EXPECT_NEAR(b.l[500], 1.4 * (2 * g + 0.5), 1e-5);
    EXPECT_FALSE(m.slots[1]->fade);
    // The muted room slot still lends its room.
    m.slots[0]->muted = true;
    // This call is the mute ramp; only the next one is free of the first layer's sound.
    call(m);
    b = call(m);
    EXPECT_NEAR(b.l[500], 1.4 * 0.5, 1e-5);
    EXPECT_EQ(m.slots[1]->target, 0u);
}

// A new layer whose room has the same key takes over the existing hall instead of adding one, so
// the reverberation is not cut off. The hall keeps its gain of 2, and the new layer's 3 is kept in
// its slot.
THREADED_TEST(LayerMix, EqualRoomKeysKeepTheHall) {
    LayerMix m(RATE);
    auto old = std::make_shared<Trace>();
    m.set(0, steady(old, {.room = make_room("same", 2, 0.5, RATE)}), on(0xFFFF));
    for (int c = 0; c < 3; ++c) call(m);
    // Remembers the object's address, so the test can tell the same room from an equal new one.
    const Room* room = m.halls[0]->room.get();
    m.set(0, tone(std::make_shared<Trace>(), {.room = make_room("same", 3, 0.5, RATE)}), on(0xFFFF));
    ASSERT_EQ(m.halls.size(), 1u);
    EXPECT_EQ(m.halls[0]->room.get(), room);  // the tail stays
    EXPECT_EQ(m.halls[0]->gain, 2.0f);
    EXPECT_EQ(m.slots[0]->room_gain, 3.0f);
    EXPECT_EQ(m.slots[0]->hall, 0u);
    EXPECT_EQ(m.ringing[0]->target, 0u);  // the old engine rings into the same hall
    // Both feed hall 0 now (the new engine is silent): the hall's own gain and room.
    const Block b = call(m);
    EXPECT_NEAR(b.l[100], 1.4 * 2, 1e-5);
    // Hall 0 is still fed by ringing engines, so a different key needs a second hall beside it.
    m.set(0, tone(std::make_shared<Trace>(), {.room = make_room("other", 1, 0.5, RATE)}), on(0xFFFF));
    ASSERT_EQ(m.halls.size(), 2u);
    EXPECT_EQ(m.slots[0]->hall, 1u);
}

TEST(LayerMix, EmptyMixerPlaysTheTailsOfBusyHalls) {
    LayerMix m(RATE);
    Block b = call(m);
    for (float x : b.l) ASSERT_EQ(x, 0.0f);
    auto t = std::make_shared<Trace>();
    m.set(0, tone(t, {.decay = 0.99f, .room = make_room("a", 1, 1.0, RATE, 9600)}), on(0xFFFF));
    m.event(0, EventKind::NoteOn(61, 127));
    call(m);
    m.retire(0, true);
    std::size_t calls = 0;
    double tail = 0;
    // A finished hall may be an empty entry or gone from the list; the loop ends on either.
    while (!m.halls.empty() && m.halls[0]) {
        b = call(m);
        // Measures only once no engine is left, so whatever is heard comes from the room alone.
        if (m.ringing.empty())
            for (float x : b.l) tail = std::max(tail, double(std::fabs(x)));
        // 200 calls are fewer than the 282 of a full ring-out, so the engine has to leave the
        // ringing list before its six seconds are over.
        ASSERT_LT(++calls, 200u);
    }
    EXPECT_TRUE(m.ringing.empty());
    EXPECT_GT(tail, 1e-4);  // the room rang on after its engine was gone
    EXPECT_TRUE(m.idle());
    b = call(m);
    for (float x : b.l) ASSERT_EQ(x, 0.0f);
}

THREADED_TEST(LayerMix, PiecesAsksEnginesInOrderUntilOneRefuses) {
    LayerMix empty(RATE);
    EXPECT_TRUE(empty.pieces());
    LayerMix m(RATE);
    std::vector<std::shared_ptr<Trace>> t(4);
    for (auto& x : t) x = std::make_shared<Trace>();
    m.set(0, tone(t[0]), on(1));
    m.set(1, tone(t[1], {.refuse_pieces = true}), on(1));
    m.set(2, tone(t[2]), on(1));
    EXPECT_FALSE(m.pieces());
    // Piece mode stays on even after a refusal, so the answer and the mode are separate things for
    // a caller.
    EXPECT_TRUE(m.piece_mode);
    EXPECT_EQ(t[0]->pieces_asked, 1u);
    EXPECT_EQ(t[1]->pieces_asked, 1u);
    EXPECT_EQ(t[2]->pieces_asked, 0u);
    m.set(3, tone(t[3]), on(1));  // installed in piece mode: asked at once
    EXPECT_EQ(t[3]->pieces_asked, 1u);
}

THREADED_TEST(LayerMix, QueriesAndPrefetch) {
    LayerMix m(RATE);
    auto a = std::make_shared<Trace>(), b = std::make_shared<Trace>();
    m.set(0, tone(a), on(0x0001, 2));
    m.set(1, tone(b), on(0x0002, -1, 10));
    // Without a channel a prefetch ignores the masks, and only the key range keeps it from layer
    // a. It also skips the delay: layer b has 10 ms, yet its engine is told before any render
    // call.
    m.prefetch(90, 5);        // a: 114 out of range; b: 78
    m.prefetch_on(0, 60, 7);  // a only: 84
    EXPECT_EQ(a->got, (std::vector<Got>{{0, 9999, EventKind::NoteOn(84, 7)}}));
    EXPECT_EQ(b->got, (std::vector<Got>{{0, 9999, EventKind::NoteOn(78, 5)}}));
    EXPECT_EQ(m.notes_ahead(), 2u);
    m.event_on(0, 1, EventKind::NoteOn(60, 100));
    m.event_on(0, 1, EventKind::NoteOff(61));
    // Takes waiting note-ons out of the queue but leaves releases, so a key that is already
    // sounding can still be let go.
    m.forget_announced();
    ASSERT_EQ(m.slots[1]->queue.size(), 1u);
    EXPECT_EQ(m.slots[1]->queue[0].kind, EventKind::NoteOff(60 - 12 + 1));
    EXPECT_EQ(m.layers(), &m);
    EXPECT_FALSE(m.take_room());
    m.event_on(0, 0, EventKind::NoteOn(61, 127));
    call(m);
    EXPECT_EQ(m.active_voices(), 1u);
}

THREADED_TEST(LayerMix, MergedStatisticsAddTheMixersRoomTime) {
    LayerMix m(RATE);
    m.set(0, steady(std::make_shared<Trace>(), {.room = make_room("a", 1, 0.5, RATE, 4800), .parts_mark = 3}),
          on(0xFFFF));
    m.set(1, steady(std::make_shared<Trace>(), {.parts_mark = 5}), on(0xFFFF));
    // The switch is global, so it is turned off again right after the measured calls to keep
    // timing out of other tests.
    MEASURING.store(true);
    call(m);
    call(m);
    MEASURING.store(false);
    const Parts last = m.last_piece();
    const Parts first = m.take_parts();
    const Parts second = m.take_parts();
    // The test engines report their marks of 3 and 5 in these fields. Block counts are merged by
    // maximum, since the layers render the same blocks; times and tails are added, giving 8.
    EXPECT_EQ(first[Parts::BLOCKS], 2u);  // the largest, not the sum
    EXPECT_EQ(first[Parts::VOICES_NS], 8u);
    EXPECT_GT(first[Parts::ROOM_NS], 8u);
    EXPECT_GE(first[Parts::ROOM_NS], last[Parts::ROOM_NS]);
    EXPECT_GT(last[Parts::ROOM_NS], 8u);
    EXPECT_EQ(first[Parts::TAILS], 8u + 1);  // the hall's room still rings
    // Taking the statistics resets the mixer's own share, while the test engines report their
    // marks again.
    EXPECT_EQ(second[Parts::ROOM_NS], 8u);   // no room time from the mixer the second time
    call(m);
    EXPECT_EQ(m.last_piece()[Parts::ROOM_NS], 8u);  // not measuring
}

TEST(LayerMixDeathTest, FatalCallerErrors) {
    // This style runs the test program anew for each expected death instead of only forking, which
    // matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LayerMix m(RATE);
    EXPECT_DEATH(m.set(5, tone(std::make_shared<Trace>()), on(1)), "a layer slot above 4");
    EXPECT_DEATH(m.retire(7, false), "a layer slot above 4");
    std::vector<float> l(100), r(100);
    // process takes whole blocks only, so 100 frames end the program here, although process_piece
    // accepts the same length.
    EXPECT_DEATH(m.process(l, r), "a layer render longer than its lists");
    // Both channels must be long enough for the frame count; here the right one has 50 samples for
    // 100 frames.
    EXPECT_DEATH(m.run(l, std::span<float>(r).first(50), 100), "a layer render longer than its lists");
    m.set(0, tone(std::make_shared<Trace>(), {.room = make_room("a", 1, 0, RATE, 0, false)}), on(1));
    // Points the slot at a hall that does not exist; the next render stops on it instead of
    // reading past the list.
    m.slots[0]->hall = 3;
    EXPECT_DEATH(call(m), "a layer's room");
}

// A short piece must work without a call to pieces() first. The clock moves by the 100 frames
// rendered, not by a whole block, or delayed events would come too early.
TEST(LayerMix, ShortPieceOutsidePieceModeStaysInItsLists) {
    LayerMix m(RATE);
    m.set(0, steady(std::make_shared<Trace>(), {.room = make_room("a", 1, 0, RATE)}), on(0xFFFF));
    std::vector<float> l(100, 9), r(100, 9);
    m.process_piece(l, r);
    EXPECT_EQ(l[99], 1.0f);
    EXPECT_EQ(m.frame, 100u);
}

}  // namespace
