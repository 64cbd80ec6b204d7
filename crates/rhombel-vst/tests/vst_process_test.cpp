// What process queues for the kit, read from the host side's queue after blocks of 0
// frames (which render nothing but still queue), as a table of cases.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "mini_host.hpp"
#include "rhombel_vst/plugin.hpp"
#include "rhombel_vst/told_of.hpp"

namespace {

using namespace mini_host;
using rhombel::player::Queued;
using rhombel_core::midi::EventKind;
using rhombel_vst::Plugin;

// Owns one plug-in that is already set up, so each test can call process at once. The tests read
// the sound straight through the pointer without taking its lock, which works while no other
// thread swaps it. A copy of Made would share the pointer and release it twice, so pass it by
// reference.
struct Made {
    Plugin* plugin;
    Made()
        : plugin(new Plugin(std::make_shared<rhombel_vst::Locked<std::optional<rhombel_vst::Kept>>>(),
                            std::make_shared<rhombel_vst::Locked<rhombel_vst::Host>>())) {
        // The rate fixes the numbers used below: at 48000 the delay of 480 frames is 10 ms and 240
        // frames are 5 ms.
        ProcessSetup s{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(plugin->processor.setupProcessing(&s), kResultOk);
    }
    ~Made() { plugin->release(); }
    rhombel::player::Renderer& renderer() { return *plugin->sound.value->host->renderer; }
    // The queued events in playing order, after clearing what was there.
    std::vector<Queued> run(std::int32_t n, Events& events, Changes& changes) {
        // Events of an earlier run may still be waiting, because each is due a delay after its
        // block; left in, they would upset the counts and indexes.
        renderer().queue.clear();
        ProcessData d{};
        d.symbolicSampleSize = kSample32;
        d.numSamples = n;
        d.inputEvents = &events;
        d.inputParameterChanges = &changes;
        EXPECT_EQ(plugin->processor.process(&d), kResultOk);
        std::vector<Queued> q = renderer().queue;
        // Works on a copy, so the renderer's own order is untouched. The sequence number has to
        // break ties: std::sort is not stable, and several tests check the order of events that
        // share one time.
        std::sort(q.begin(), q.end(), [](const Queued& a, const Queued& b) {
            return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
        });
        return q;
    }
};

struct Expect {
    std::uint64_t at;  // frames after the block's start, before the scheduling delay
    std::uint8_t channel;
    EventKind kind;
};

THREADED_TEST(VstProcess, NoteEventsBecomeTimedKitEvents) {
    Made m;
    const std::uint64_t delay = m.plugin->sound.value->host->delay;
    // Checked on its own so that a changed delay fails here, and not as a wrong time in every case
    // below.
    ASSERT_EQ(delay, 480u);
    struct Case {
        const char* name;
        std::int32_t n;
        std::vector<Event> events;
        std::vector<Expect> expected;
    };
    // Velocities are scaled by 127 and rounded: 0.003 gives 0.381, so 0, while 0.004 gives 0.508,
    // so 1, and 0.5 gives 63.5, so 64. Offsets and channels outside their range are moved to its
    // nearest end, but pitches outside 21 to 108 are dropped, note offs included. In a block of 64
    // frames offset 500 becomes 63; with 0 frames there is no last frame, and offset 9 becomes 0.
    const std::vector<Case> cases = {
        {"velocity 0.003 rounds to 0: a note off",
         64,
         {Events::note_on(3, 0, 40, 0.003f)},
         {{3, 0, EventKind::NoteOff(40)}}},
        {"velocity 0.004 gives input 1", 64, {Events::note_on(3, 0, 40, 0.004f)}, {{3, 0, EventKind::NoteOn(40, 1)}}},
        {"pitches 20 and 109 dropped, 21 and 108 played",
         64,
         {Events::note_on(0, 0, 20, 0.5f), Events::note_on(1, 0, 21, 0.5f), Events::note_on(2, 0, 108, 0.5f),
          Events::note_on(3, 0, 109, 0.5f), Events::note_off(4, 0, 20), Events::note_off(5, 0, 21)},
         {{1, 0, EventKind::NoteOn(21, 64)}, {2, 0, EventKind::NoteOn(108, 64)}, {5, 0, EventKind::NoteOff(21)}}},
        {"offsets clamped to the block",
         64,
         {Events::note_on(-5, 0, 40, 1.0f), Events::note_on(500, 0, 41, 1.0f)},
         {{0, 0, EventKind::NoteOn(40, 127)}, {63, 0, EventKind::NoteOn(41, 127)}}},
        {"a block of 0 frames queues at its start",
         0,
         {Events::note_on(9, 0, 40, 1.0f)},
         {{0, 0, EventKind::NoteOn(40, 127)}}},
        {"channel 20 goes to 15, -1 to 0",
         64,
         {Events::note_on(0, 20, 40, 1.0f), Events::note_off(1, -1, 40)},
         {{0, 15, EventKind::NoteOn(40, 127)}, {1, 0, EventKind::NoteOff(40)}}},
        {"same time: list order",
         64,
         {Events::note_on(7, 0, 42, 1.0f), Events::note_off(7, 0, 42), Events::note_on(7, 0, 42, 0.5f)},
         {{7, 0, EventKind::NoteOn(42, 127)}, {7, 0, EventKind::NoteOff(42)}, {7, 0, EventKind::NoteOn(42, 64)}}},
    };
    for (const Case& c : cases) {
        Events ev;
        ev.list = c.events;
        Changes none;
        // Read again for each case, since the plug-in is shared by them and an earlier block may
        // have moved the clock.
        const std::uint64_t start = m.plugin->sound.value->host->clock->taken.load();
        const auto q = m.run(c.n, ev, none);
        // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(q.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < q.size(); ++i) {
            EXPECT_EQ(q[i].time, start + delay + c.expected[i].at) << c.name << " #" << i;
            EXPECT_EQ(q[i].channel, c.expected[i].channel) << c.name << " #" << i;
            EXPECT_EQ(q[i].kind, c.expected[i].kind) << c.name << " #" << i;
        }
    }
    // A failed fetch is skipped; the rest goes on.
    Events ev;
    ev.list = {Events::note_on(0, 0, 40, 1.0f), Events::note_on(1, 0, 41, 1.0f)};
    // The index of the event whose fetch fails: note 40 is lost, and note 41 behind it must still
    // arrive.
    ev.failing = 0;
    Changes none;
    const auto q = m.run(64, ev, none);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, EventKind::NoteOn(41, 127));
}

// The incoming velocity picks an entry of the table, and the entry is what the kit gets: 100/127
// becomes input 100, and entry 100 holds 90.
THREADED_TEST(VstProcess, TheVelocityTableAndTheLastNoteWord) {
    Made m;
    auto& table = *m.plugin->sound.value->host->velocities;
    table.table[100].store(90);
    // The upper 16 bits start at 5 and the lower ones are all set, so the check can tell a
    // replaced lower half from one merely combined with the old bits.
    table.last_note.store(0x0005FFFFu);
    Events ev;
    ev.list = {Events::note_on(0, 0, 40, 100.0f / 127.0f)};
    Changes none;
    const auto q = m.run(64, ev, none);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, EventKind::NoteOn(40, 90));
    // The word packs a counter from bit 16 up, the input velocity in bits 8 to 15 and the velocity
    // played in the low byte. One note takes the counter from 5 to 6.
    EXPECT_EQ(table.last_note.load(), (6u << 16) | (100u << 8) | 90u);
}

THREADED_TEST(VstProcess, ParameterChangesBecomePedalsAllOffAndBrushes) {
    Made m;
    const std::uint64_t delay = m.plugin->sound.value->host->delay;
    Events none;
    Changes ch;
    // Values are scaled like velocities but also clamped: 0.5 gives 64, 1.5 gives 127 and -1.0
    // gives 0. Ids 5 and 77 must queue nothing.
    Queue sustain, soft, edited, brushes, unknown;
    sustain.id = 0;
    sustain.points = {{10, 0.5}, {20, 1.5}};
    soft.id = 2;
    soft.points = {{5, -1.0}};
    edited.id = 5;
    edited.points = {{0, 1.0}};
    brushes.id = 6;
    brushes.points = {{30, 1.0}};
    unknown.id = 77;
    unknown.points = {{0, 1.0}};
    ch.queues = {sustain, soft, edited, brushes, unknown};
    const std::uint64_t start = m.plugin->sound.value->host->clock->taken.load();
    auto q = m.run(64, none, ch);
    // Two sustain points and one soft point make 3 events, and the single brushes point makes 16,
    // one for each channel. Sorting by time puts soft (frame 5) ahead of sustain (10 and 20),
    // although its queue was listed later.
    ASSERT_EQ(q.size(), 3u + 16u);
    EXPECT_EQ(q[0].kind, EventKind::Soft(0));
    EXPECT_EQ(q[0].time, start + delay + 5);
    EXPECT_EQ(q[1].kind, EventKind::Sustain(64));
    EXPECT_EQ(q[2].kind, EventKind::Sustain(127));
    for (std::size_t c = 0; c < 16; ++c) {
        EXPECT_EQ(q[3 + c].kind, EventKind::Brushes(127));
        EXPECT_EQ(q[3 + c].channel, c);
    }
    // The pedal values keep the last point, unclamped.
    EXPECT_EQ(m.plugin->controller.getParamNormalized(0), 1.5);
    EXPECT_EQ(m.plugin->controller.getParamNormalized(2), -1.0);

    // "All sound off" with value 0 still silences everything, in this order.
    Queue off;
    off.id = 3;
    off.points = {{8, 0.0}};
    ch.queues = {off};
    q = m.run(64, none, ch);
    // Pitches 21 to 108 are 88 notes, so 16 channels give 1408 note offs, and the three pedals and
    // the final all-off make 1412. Channel 0 fills indexes 0 to 87, and channel 15 ends at 1407.
    ASSERT_EQ(q.size(), 16u * 88u + 4u);
    EXPECT_EQ(q[0].kind, EventKind::NoteOff(21));
    EXPECT_EQ(q[0].channel, 0);
    EXPECT_EQ(q[87].kind, EventKind::NoteOff(108));
    constexpr std::size_t NOTE_OFFS = std::size_t{16} * 88;
    EXPECT_EQ(q[NOTE_OFFS - 1].channel, 15);
    EXPECT_EQ(q[NOTE_OFFS].kind, EventKind::Sustain(0));
    EXPECT_EQ(q[NOTE_OFFS + 1].kind, EventKind::Sostenuto(0));
    EXPECT_EQ(q[NOTE_OFFS + 2].kind, EventKind::Soft(0));
    EXPECT_EQ(q[NOTE_OFFS + 3].kind, EventKind::AllOff());
    // With one time for the whole list, the order checked above comes from the sequence numbers
    // alone.
    for (const Queued& e : q) EXPECT_EQ(e.time, q[0].time);
}

THREADED_TEST(VstProcess, ABlockOf2048FramesAdvancesTheClockBy2048AndMuteFadesWithin5Ms) {
    Made m;
    auto& host = *m.plugin->sound.value->host;
    const std::uint64_t start = host.clock->taken.load();
    std::vector<float> l(2048), r(2048);
    float* ch[2] = {l.data(), r.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = ch;
    Events ev;
    ev.list = {Events::note_on(0, 0, 38, 1.0f)};
    ProcessData d{};
    d.symbolicSampleSize = kSample32;
    // Four times the 512 frames announced at setup, yet the block must count as one callback. The
    // strike, due 480 frames in, falls inside it.
    d.numSamples = 2048;
    d.numOutputs = 1;
    d.outputs = &bus;
    d.inputEvents = &ev;
    const auto calls = host.renderer->stats->callbacks.load();
    ASSERT_EQ(m.plugin->processor.process(&d), kResultOk);
    EXPECT_EQ(host.clock->taken.load(), start + 2048);
    EXPECT_EQ(host.renderer->stats->callbacks.load(), calls + 1);

    // The sound rings; the mute flag ramps it to nothing within 240 frames.
    ev.list.clear();
    host.renderer->stats->mute.store(true);
    ASSERT_EQ(m.plugin->processor.process(&d), kResultOk);
    for (std::size_t i = 240; i < l.size(); ++i) ASSERT_EQ(l[i], 0.0f) << i;
}

// The audio thread never waits for the sound lock: a block that finds it held (the main
// thread swapping or reading the sound) is silent, drops its events and leaves the sound
// and its clock as they were; the next block plays.
THREADED_TEST(VstProcess, ABlockThatFindsTheSoundLockHeldIsSilentWithoutWaiting) {
    Made m;
    auto& host = *m.plugin->sound.value->host;
    const std::uint64_t start = host.clock->taken.load();
    // Filled with ones, so that zeros afterwards prove the block wrote silence and did not just
    // leave the buffers alone.
    std::vector<float> l(1024, 1.0f), r(1024, 1.0f);
    float* ch[2] = {l.data(), r.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = ch;
    Events ev;
    ev.list = {Events::note_on(0, 0, 38, 1.0f)};
    ProcessData d{};
    d.symbolicSampleSize = kSample32;
    d.numSamples = 1024;
    d.numOutputs = 1;
    d.outputs = &bus;
    d.inputEvents = &ev;
    std::future<tresult> block;  // made before the lock is taken, so that it goes after it
    {
        std::lock_guard held(m.plugin->sound.mutex);
        // The async policy forces a second thread; a deferred call would not run during wait_for.
        // If the assertion below fails, the lock is released first and the future's destructor
        // then waits for the thread, which can finish. In the opposite order a waiting call would
        // hang the test.
        block = std::async(std::launch::async, [&] { return m.plugin->processor.process(&d); });
        // Only a call that waits for the lock is still running after this long.
        ASSERT_EQ(block.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    EXPECT_EQ(block.get(), kResultOk);
    EXPECT_EQ(std::count(l.begin(), l.end(), 0.0f), 1024);
    EXPECT_EQ(std::count(r.begin(), r.end(), 0.0f), 1024);
    // The clock has not moved and nothing is queued, so the strike is lost, not put off to a later
    // block.
    EXPECT_EQ(host.clock->taken.load(), start);
    EXPECT_TRUE(m.renderer().queue.empty());

    // The same event is sent again with the lock free. It is due at frame 480 of 1024, so some
    // samples must now differ from zero.
    ASSERT_EQ(m.plugin->processor.process(&d), kResultOk);
    EXPECT_EQ(host.clock->taken.load(), start + 1024);
    EXPECT_LT(std::count(l.begin(), l.end(), 0.0f), 1024);
}

// Calls told_of directly, with no plug-in built. The hashes are written out as constants, so a
// change to the rounds, the keys or the closing byte shows up as a mismatch.
TEST(VstText, ToldOfIsSipHash13OfTheBytesAndOneFF) {
    // Reference values: SipHash-1-3 with zero keys over the text followed by 0xFF.
    struct Case {
        const char* text;
        std::uint64_t hash;
    };
    for (const Case& c : {Case{"", 3476900567878811119ull}, Case{"abc", 17224545590736200989ull},
                          Case{"hello world, this is longer", 6527147895942538524ull},
                          Case{"{\"base\":\"default\"}", 11425766071988055890ull}})
        EXPECT_EQ(rhombel_vst::told_of(c.text), c.hash) << c.text;
}

}  // namespace
