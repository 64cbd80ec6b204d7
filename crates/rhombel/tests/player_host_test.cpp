// The render path driven in host mode, where every block is rendered on the test's own
// thread: events on their frames, late events, engine changes, all off, takes, level,
// heard keys, and what Player::start decides from the delay and the engine.
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/player/in_blocks.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using rhombel::player::Cmd;
using rhombel::player::Player;
using rhombel::player::Rec;
using rhombel::player::TimedEvent;
using rhombel_core::midi::EventKind;
using test_support::ClickEngine;
using test_support::ClickLog;

constexpr std::uint32_t RATE = 48000;
// What is rendered at frame n reaches the host at frame n + L, so the tests look for it at out[n +
// L]: an event at 1000 is checked at out[1240].
constexpr std::size_t L = 240;  // the limiter's look-ahead at 48000 Hz

// A host-mode player at unity output gain, rendered in host calls of `call` frames.
struct Host {
    // player is declared first and so is built first; the constructor body can then reach into its
    // running state.
    explicit Host(std::unique_ptr<rhombel_core::stream::Engine> engine, std::uint32_t rate = RATE,
                  std::size_t call_frames = 128)
        : player(start(std::move(engine), rate)), call(call_frames) {
        player.stats->level_db = -6.0f;
        // A change of level ramps across a block, so the current gain is set along with the target
        // level. Otherwise a gain that started elsewhere would bend the first frames the tests
        // measure.
        renderer().gain = 1.0f;
    }
    // Static because it runs while the player member is still being built. It throws on failure,
    // since a constructor has no result through which to report it.
    static Player start(std::unique_ptr<rhombel_core::stream::Engine> engine, std::uint32_t rate) {
        auto p = Player::start(std::move(engine), 0.0, rhombel::player::HOST, rate);
        if (!p) throw std::runtime_error(p.error());
        return std::move(*p);
    }
    // Tests may read and change this state between runs without locking: in host mode nothing
    // renders until the test asks for it.
    rhombel::player::Renderer& renderer() { return *player.host_render->renderer; }
    std::uint64_t now() const { return player.clock->now(); }
    // Renders `frames` frames (whole host calls), appending the left channel to `out`.
    void run(std::uint64_t frames) {
        std::vector<float> l(call), r(call);
        // Rounds up to whole host calls: run(100) with calls of 128 renders 128 frames and moves
        // the clock by as much. Tests that rely on exact frame numbers pass multiples of the call
        // size.
        for (std::uint64_t done = 0; done < frames; done += call) {
            player.host_render->render(l, r);
            out.insert(out.end(), l.begin(), l.end());
        }
    }
    void send(std::uint64_t time, EventKind kind, std::uint8_t channel = 0) {
        // A failed ASSERT leaves only this helper; the test that called it records the failure and
        // goes on.
        ASSERT_TRUE(player.events.send(TimedEvent{time, channel, kind}));
    }
    // Empties the channel, so a second call returns just what has arrived since the first.
    std::vector<Rec> recs() {
        std::vector<Rec> all;
        while (auto r = player.recorded.try_recv()) all.push_back(std::move(*r));
        return all;
    }
    Player player;
    std::size_t call;
    std::vector<float> out;
};

// With calls of 128 frames, an event at frame t belongs to call t / 128 at offset t % 128. 1000
// gives call 7, offset 104; 1151 is the last frame of call 8; 1152 opens call 9.
THREADED_TEST(HostRender, EventsLandOnTheirFramesAndLateOnesOnTheBlocksFirst) {
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log));
    h.send(1000, EventKind::NoteOn(60, 100));
    h.send(1151, EventKind::NoteOn(62, 100));
    h.send(1152, EventKind::NoteOn(64, 100));  // due exactly at a block's end: the next block
    h.run(2048);
    ASSERT_EQ(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].call, 1000u / 128);
    EXPECT_EQ(log->events[0].offset, 1000u % 128);
    EXPECT_EQ(log->events[1].call, 8u);
    EXPECT_EQ(log->events[1].offset, 127u);
    EXPECT_EQ(log->events[2].call, 9u);
    EXPECT_EQ(log->events[2].offset, 0u);
    EXPECT_EQ(h.out[1000 + L], 0.5f);
    EXPECT_EQ(h.out[1152 + L], 0.5f);
    EXPECT_EQ(h.player.stats->late_notes.load(), 0u);

    // Sent for a time already rendered: plays at the next block's first frame, counted
    // late, its key lit from that frame.
    h.send(500, EventKind::NoteOn(67, 100));
    // Two calls are needed: the click at 2048 comes out at 2288, beyond the 2176 frames that one
    // call would bring the output to.
    h.run(256);
    EXPECT_EQ(h.player.stats->late_notes.load(), 1u);
    ASSERT_EQ(log->events.size(), 4u);
    EXPECT_EQ(log->events[3].offset, 0u);
    EXPECT_EQ(h.out[2048 + L], 0.5f);
    // The key history is asked for a given frame, so the exact edge can be checked: dark on the
    // last frame before the late note's block, lit on its first.
    EXPECT_FALSE(h.player.keys->at(2047).lit.test(67));
    EXPECT_TRUE(h.player.keys->at(2048).lit.test(67));
    EXPECT_EQ(h.player.clock->now(), 2048u + 256u);
    // The host took every frame: the statistics log's time counts them.
    EXPECT_EQ(h.player.stats->pulled.load(), 2048u + 256u);
}

THREADED_TEST(HostRender, EventsOfEqualTimePlayInTheOrderReceived) {
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log));
    // The order is chosen so that swapping equal times would matter: a note-off that slipped
    // behind the last note-on would release the new stroke.
    const EventKind kinds[] = {EventKind::NoteOn(60, 90), EventKind::Sustain(64), EventKind::NoteOff(60),
                               EventKind::NoteOn(60, 30)};
    for (auto k : kinds) h.send(300, k, 2);
    h.run(512);
    ASSERT_EQ(log->events.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log->events[i].kind, kinds[i]);
        EXPECT_EQ(log->events[i].channel, 2);
    }
}

THREADED_TEST(HostRender, NoteOnsGoToTheNewestEngineAndEverythingElseToAll) {
    auto old_log = std::make_shared<ClickLog>(), new_log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(old_log));
    h.send(10, EventKind::Sustain(100), 3);
    h.send(20, EventKind::NoteOn(50, 100), 3);
    h.run(128);
    ASSERT_TRUE(h.player.commands.send(Cmd::Engine{std::make_unique<ClickEngine>(new_log)}));
    // The change of engine is a command, taken up by the render path, so a host call must follow
    // before the new engine's log can be read.
    h.run(128);
    // The pedal held down reaches the new engine at once.
    ASSERT_EQ(new_log->events.size(), 1u);
    EXPECT_EQ(new_log->events[0].kind, EventKind::Sustain(100));
    EXPECT_EQ(new_log->events[0].channel, 3);
    h.send(h.now() + 10, EventKind::NoteOff(50), 3);
    h.send(h.now() + 20, EventKind::NoteOn(52, 100), 3);
    h.run(128);
    // As this is the old engine's last event, the note-on for 52, sent later in the same block,
    // did not reach it.
    EXPECT_EQ(old_log->events.back().kind, EventKind::NoteOff(50));  // released on the old engine
    ASSERT_EQ(new_log->events.size(), 3u);
    // The new engine gets the release of a note it never started; releases are not matched to the
    // engine that holds the note.
    EXPECT_EQ(new_log->events[1].kind, EventKind::NoteOff(50));
    EXPECT_EQ(new_log->events[2].kind, EventKind::NoteOn(52, 100));
    // Counts replaced engines that still sound, without the newest one; it is 0 again once only
    // the newest is left.
    EXPECT_EQ(h.player.stats->ringing.load(), 1u);
}

THREADED_TEST(HostRender, EngineChangesFadeTheOlderEngines) {
    // Four engines with steady tones of distinct levels, changed at 0 s, 1 s and 2 s.
    const float tones[] = {0.01f, 0.02f, 0.04f, 0.08f};
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log, true, tones[0]), RATE, 128);
    // Each tone is twice the one before, so the sum at a given time tells which engines are
    // sounding and how loud.
    auto level_at = [&](double seconds) { return h.out.at(static_cast<std::size_t>(seconds * RATE) + L); };
    // Engine i arrives at i - 1 seconds and replaces engine i - 1, so the replacements fall at 0
    // s, 1 s and 2 s.
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(h.player.commands.send(Cmd::Engine{std::make_unique<ClickEngine>(log, true, tones[i])}));
        h.run(RATE);
    }
    // Engine 0 was hurried at 2 s: gone 0.25 s later. Engine 1 keeps its own fade (full
    // until 3 s, silent at 7 s); engine 2, replaced last, is at full level until 4 s and
    // gone at 8 s.
    h.run(std::uint64_t{7} * RATE);
    EXPECT_NEAR(level_at(1.9), 0.01f + 0.02f + 0.04f, 1e-6);
    EXPECT_NEAR(level_at(2.3), 0.02f + 0.04f + 0.08f, 1e-6);
    // A replaced engine stays full for 2 s, then falls in a straight line over 4 s. At 3.9 s
    // engine 1 is 0.9 s into its fall: 1 - 0.9 / 4 = 0.775. At 6.0 s it is 3 s in, at 0.25, while
    // engine 2 is 2 s in, at 0.5.
    EXPECT_NEAR(level_at(3.9), 0.02f * 0.775f + 0.04f + 0.08f, 2e-5);
    EXPECT_NEAR(level_at(6.0), 0.02f * 0.25f + 0.04f * 0.5f + 0.08f, 2e-5);
    EXPECT_NEAR(level_at(8.5), 0.08f, 1e-6);
    EXPECT_EQ(h.renderer().engines.size(), 1u);
    EXPECT_EQ(h.player.stats->ringing.load(), 0u);
    // Retired engines are freed off the render path.
    for (int i = 0; i < 100 && log->alive.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // All four engines share this log, so its count of living engines drops to 1 when the three
    // old ones are destroyed. That happens on another thread, hence the wait of up to a second
    // above.
    EXPECT_EQ(log->alive.load(), 1);
}

THREADED_TEST(HostRender, AnIdleEngineRetiresAtOnce) {
    auto log = std::make_shared<ClickLog>();
    auto quiet = std::make_unique<ClickEngine>(log);
    quiet->idle_when_quiet = true;
    Host h(std::move(quiet));
    ASSERT_TRUE(h.player.commands.send(Cmd::Engine{std::make_unique<ClickEngine>(log)}));
    h.run(128);
    // A fading engine would stay for seconds; finding one engine after a single call of 128 frames
    // shows that the idle one was dropped without a fade.
    EXPECT_EQ(h.renderer().engines.size(), 1u);
}

THREADED_TEST(HostRender, AllOffReleasesEverythingDropsPendingEventsAndDarkensTheKeys) {
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log));
    h.send(10, EventKind::Sustain(127), 1);
    h.send(20, EventKind::NoteOn(60, 100), 1);
    h.send(100000, EventKind::NoteOn(70, 100), 1);  // still pending
    h.run(256);
    EXPECT_TRUE(h.player.keys->at(h.now()).lit.test(60));
    ASSERT_TRUE(h.player.commands.send(Cmd::AllOff{}));
    h.run(128);
    const auto heard = h.player.keys->at(h.now());
    EXPECT_TRUE(heard.lit.none());
    EXPECT_EQ(heard.pedals[0], 0);
    std::size_t offs = 0;
    for (const auto& e : log->events) offs += e.kind.tag == EventKind::Tag::NoteOff;
    // All off does not look up which notes are held: 88 note-offs go out although only key 60 was
    // down.
    EXPECT_EQ(offs, 88u);
    // A pedal release comes last, after all the note-offs.
    EXPECT_EQ(log->events.back().kind, EventKind::Soft(0));
    EXPECT_EQ(log->forgets.load(), 1);
    EXPECT_TRUE(h.renderer().queue.empty());
    // A take opens with the pedals still held, so a recorder that kept the sustain of 127 would
    // write it into the next take.
    EXPECT_TRUE(h.renderer().recorder.nothing_held());
}

THREADED_TEST(HostRender, LevelOfMinusSixIsUnityAndAChangeRampsAcrossOneBlock) {
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log, true, 0.25f), RATE, 128);
    h.run(1024);
    EXPECT_FLOAT_EQ(h.out[1000], 0.25f);
    h.player.stats->level_db = 0.0f;  // +6 dB
    h.run(1024);
    // From -6 dB to 0 dB is a rise of 6 dB, a factor of about 1.995, so the tone goes from 0.25 to
    // about 0.499.
    const float top = 0.25f * std::pow(10.0f, 6.0f / 20.0f);
    for (std::size_t k = 1; k < 128; ++k) EXPECT_GE(h.out[1024 + L + k], h.out[1024 + L + k - 1]);
    // The change is made at frame 1024 and heard from 1024 + L. 64 frames into the 128-frame ramp
    // the gain is halfway, about 0.374.
    EXPECT_NEAR(h.out[1024 + L + 64], 0.25f + (top - 0.25f) * 0.5f, 1e-3);
    EXPECT_NEAR(h.out[1024 + L + 128], top, 1e-5);
    EXPECT_NEAR(h.out.back(), top, 1e-5);
    // The limiter has to stay out of it, or the ramp above would measure its gain as well as the
    // level's.
    EXPECT_LT(h.player.stats->reduction_screen.take(), 1e-3f);
}

THREADED_TEST(HostRender, MuteRampsTheOutputToSilenceInFiveMilliseconds) {
    auto log = std::make_shared<ClickLog>();
    // A call of 480 frames is twice the ramp's 240, so the ramp ends inside a call and the rest of
    // that call must be silent.
    Host h(std::make_unique<ClickEngine>(log, true, 0.25f), RATE, 480);
    h.run(960);
    h.player.stats->mute = true;
    h.run(480);
    // No L is added here: the mute acts on the delayed output itself, from the first frame of the
    // next call. Frame k of the ramp has gain 1 - (k + 1) / 240, so k = 120 gives 119 / 240 and k
    // = 239 gives 0.
    EXPECT_NEAR(h.out[960], 0.25f * (1.0f - 1.0f / 240.0f), 1e-5);
    EXPECT_NEAR(h.out[960 + 120], 0.125f - 0.25f / 240.0f, 1e-4);
    EXPECT_NEAR(h.out[960 + 239], 0.0f, 1e-6);
    EXPECT_EQ(h.out[960 + 240], 0.0f);
    EXPECT_EQ(h.out.back(), 0.0f);
    EXPECT_EQ(h.player.stats->callbacks.load(), 3u);
}

// Takes ------------------------------------------------------------------------------

struct TakeSeen {
    // Empty as long as no Start record has come, which tells a take that never began from one with
    // a silent lead-in.
    std::optional<std::vector<float>> lead_in;
    std::vector<Rec::Event> events;
    std::uint64_t audio_frames = 0;
    // Frames to cut from the end of the take; empty while no End record has come.
    std::optional<std::uint64_t> trim;
    std::uint64_t end_after_frames = 0;  // audio frames seen when End came
};

// Folds the records in the order they were sent. The order matters: the audio count is copied when
// End is met, so it shows how much audio came before the end.
TakeSeen seen(const std::vector<Rec>& recs) {
    TakeSeen s;
    for (const auto& r : recs) {
        if (auto* st = std::get_if<Rec::Start>(&r.value)) s.lead_in = st->lead_in;
        // Samples are interleaved stereo, two to a frame.
        if (auto* a = std::get_if<Rec::Audio>(&r.value)) s.audio_frames += a->samples.size() / 2;
        if (auto* e = std::get_if<Rec::Event>(&r.value)) s.events.push_back(*e);
        if (auto* e = std::get_if<Rec::End>(&r.value)) {
            s.trim = e->trim;
            s.end_after_frames = s.audio_frames;
        }
    }
    return s;
}

THREADED_TEST(HostTakes, TheLeadInHoldsOneSecondAndTheFirstNoteSitsAfterIt) {
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log, true, 0.125f));
    h.send(5, EventKind::Sustain(90), 4);
    h.run(128);
    ASSERT_TRUE(h.player.commands.send(Cmd::Record{std::nullopt, true}));
    // 14464 is 113 calls of 128, so the armed stretch is exactly 14336 frames and the note below
    // falls in the first block after it.
    h.run(14464 - 128);  // about 0.3 s armed
    EXPECT_EQ(h.player.stats->take_state.load(), rhombel::player::TAKE_ARMED);
    h.send(14464 + 50, EventKind::NoteOn(60, 100), 4);
    h.run(1024);
    EXPECT_EQ(h.player.stats->take_state.load(), rhombel::player::TAKE_RECORDING);
    const auto s = seen(h.recs());
    ASSERT_TRUE(s.lead_in.has_value());
    ASSERT_EQ(s.lead_in->size(), 2u * RATE);
    // The lead-in is 96000 samples for 48000 frames. The 14336 armed frames fill its end with
    // 28672 samples, which leaves 67328 zeros in front. The tone starts at full height on the
    // first armed frame, without the lag the output has.
    const std::size_t zeros = 2 * RATE - 2 * (14464 - 128);  // armed in whole blocks
    EXPECT_EQ((*s.lead_in)[zeros - 1], 0.0f);
    EXPECT_EQ((*s.lead_in)[zeros], 0.125f);
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].at, 0u);  // the pedal held at the start
    EXPECT_EQ(s.events[0].kind, EventKind::Sustain(90));
    // Event times count from the start of the lead-in: the note's block begins at one second and
    // the note lies 50 frames into it.
    EXPECT_EQ(s.events[1].at, RATE + 50u);
    EXPECT_EQ(s.events[1].channel, 4);
    EXPECT_EQ(s.audio_frames, 1024u);
    // The length of the take includes the lead-in second, not just the audio sent after it.
    EXPECT_EQ(h.player.stats->take_frames.load(), RATE + 1024u);
}

THREADED_TEST(HostTakes, RecordOnAndOffWithoutANoteSendsNothing) {
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log, true, 0.125f));
    ASSERT_TRUE(h.player.commands.send(Cmd::Record{std::nullopt, true}));
    // The steady tone sounds all the while, so sound alone does not start a take; it needs a note.
    h.run(4096);
    ASSERT_TRUE(h.player.commands.send(Cmd::Record{std::nullopt, false}));
    h.run(4096);
    EXPECT_TRUE(h.recs().empty());
    EXPECT_EQ(h.player.stats->take_state.load(), rhombel::player::TAKE_IDLE);
}

THREADED_TEST(HostTakes, HowATakeEnds) {
    struct Case {
        const char* name;
        float tone;                         // a steady tone never counts as silence
        bool release;                       // the note-off follows at once
        std::optional<double> end_after;    // seconds
        int offs;                           // record-offs sent after the note
        std::uint64_t run;                  // frames rendered after the note
        std::optional<std::uint64_t> trim;  // none: still recording
        std::uint64_t audio_frames;         // frames of audio after the note's block when it ended
    };
    const std::uint64_t s = RATE;
    // Each run outlasts the limit it tests, so an end that is late or missing shows. For silence,
    // 4 s are rendered, the take ends after 3 s and the trim is 72000 frames, leaving 1.5 s. The 8
    // s count from the events at frame 1024, so the note's own block lies inside them and 384000 -
    // 128 frames follow it.
    const Case cases[] = {
        {"one off: a 4 s tail", 0.125f, true, std::nullopt, 1, 5 * s, 0, 4 * s},
        {"two offs: at once", 0.125f, true, std::nullopt, 2, s, 0, 0},
        {"silence: all but 1.5 s cut", 0.0f, true, std::nullopt, 0, 4 * s, 3 * s - 3 * s / 2, 3 * s},
        {"a held note keeps it going", 0.0f, false, std::nullopt, 0, 5 * s, std::nullopt, 0},
        {"eight seconds after the last event", 0.125f, true, 8.0, 0, 9 * s, 0, 8 * s - 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<ClickLog>();
        Host h(std::make_unique<ClickEngine>(log, true, c.tone));
        ASSERT_TRUE(h.player.commands.send(Cmd::Record{c.end_after, true}));
        h.run(1024);
        h.send(1024, EventKind::NoteOn(60, 100));
        if (c.release) h.send(1024, EventKind::NoteOff(60));
        h.send(1024, EventKind::Sustain(127));  // a held pedal does not keep a take going
        // The note's block is rendered before any record-off is sent; an off that arrived while
        // the take was only armed would cancel it without a record. Both offs of the second case
        // then wait together for the next block.
        h.run(128);
        for (int i = 0; i < c.offs; ++i) ASSERT_TRUE(h.player.commands.send(Cmd::Record{std::nullopt, false}));
        h.run(c.run);
        const auto t = seen(h.recs());
        ASSERT_TRUE(t.lead_in.has_value());
        EXPECT_EQ(t.trim, c.trim);
        if (c.trim) {
            // The note's block of 128 frames is part of the take's audio, and the table counts
            // from after it.
            EXPECT_EQ(t.end_after_frames, 128 + c.audio_frames);
        }
        EXPECT_EQ(h.player.stats->take_state.load(),
                  c.trim ? rhombel::player::TAKE_IDLE : rhombel::player::TAKE_RECORDING);
    }
}

THREADED_TEST(HostTakes, ATakeOfOneHourEndsByItself) {
    constexpr std::uint32_t rate = 2000;  // an hour at a low rate keeps the test short
    auto log = std::make_shared<ClickLog>();
    Host h(std::make_unique<ClickEngine>(log, true, 0.125f), rate, 1024);
    ASSERT_TRUE(h.player.commands.send(Cmd::Record{std::nullopt, true}));
    h.send(0, EventKind::NoteOn(60, 100));  // held the whole hour
    std::optional<std::uint64_t> ended_at;
    std::vector<float> l(1024), r(1024);
    // The bound of 3601 s stops the loop if the take never ends.
    for (std::uint64_t done = 0; done < 3601ull * rate && !ended_at; done += 1024) {
        // Calls the renderer directly instead of run(), which would keep an hour of output in
        // memory, and empties the record channel after each call so that it does not fill up.
        h.player.host_render->render(l, r);
        while (auto m = h.player.recorded.try_recv())
            if (std::holds_alternative<Rec::End>(m->value)) ended_at = h.player.stats->take_frames.load();
    }
    ASSERT_TRUE(ended_at.has_value());
    EXPECT_GE(*ended_at, 3600ull * rate);
    // The end may be noticed up to one host call late: between 7200000 and 7201023 frames at this
    // rate.
    EXPECT_LT(*ended_at, 3600ull * rate + 1024);
}

// Heard keys through a layer mixer ---------------------------------------------------

THREADED_TEST(HostRender, KeysLightOnlyForChannelsALayerListensTo) {
    auto log = std::make_shared<ClickLog>();
    auto mix = std::make_unique<rhombel_core::stream::layers::LayerMix>(RATE);
    rhombel_core::stream::layers::LayerSettings on_channel_two;
    // One bit for each channel, counted from 0, so the mask 4 means channel 2 alone.
    on_channel_two.channels = 1u << 2;
    mix->set(1, std::make_unique<ClickEngine>(log), on_channel_two);
    Host h(std::move(mix));
    h.send(100, EventKind::NoteOn(60, 100), 2);
    h.send(100, EventKind::NoteOn(61, 100), 5);  // nobody listens on channel 5
    h.send(100, EventKind::Sustain(100), 5);
    h.run(512);
    const auto heard = h.player.keys->at(h.now());
    EXPECT_TRUE(heard.lit.test(60));
    EXPECT_FALSE(heard.lit.test(61));
    // The sustain on channel 5 must leave no trace either, as no layer would play it.
    EXPECT_EQ(heard.pedals[0], 0);
    ASSERT_TRUE(heard.stamps[1].has_value());
    // The stamp stands at index 1, the slot the layer was set in, and holds the frame of its note;
    // slot 0 has no layer and stays empty.
    EXPECT_EQ(*heard.stamps[1], 100u);
    EXPECT_FALSE(heard.stamps[0].has_value());
    // A function for the mixer runs on the render path between blocks.
    bool called = false;
    // The function holds a reference to called, so that variable must live until the next host
    // call has run it.
    h.player.layers([&](rhombel_core::stream::layers::LayerMix& m) { called = m.slots[1].has_value(); });
    h.run(128);
    EXPECT_TRUE(called);
}

// Start-up decisions ------------------------------------------------------------------

THREADED_TEST(PlayerStart, DelayFloorsAndPiecesMode) {
    struct Case {
        double delay;
        bool engine_pieces;
        std::uint32_t mode;
        bool pieces;
        int asked;
        std::uint64_t ahead;
    };
    using rhombel::player::HOST;
    using rhombel::player::SILENT;
    // The delay in frames is seconds times 48000: 0.059 gives 2832, the 0.045 floor 2160, the
    // 0.020 floor 960, and 0.0123 gives 590.4, rounded to 590. A negative delay counts as 0.
    const Case cases[] = {
        {0.059, true, SILENT, true, 1, 2832},   // under 0.06 s: pieces, its own delay above the floor
        {0.06, true, SILENT, false, 0, 2880},   // 0.06 s exactly: the engine is not asked
        {0.03, false, SILENT, false, 1, 2160},  // no pieces: the 0.045 s floor
        {0.0, true, SILENT, true, 1, 960},      // the 0.020 s floor in pieces mode
        {0.0123, false, HOST, true, 2, 590},    // host: the rounded delay, no floor
        {-1.0, true, HOST, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        auto log = std::make_shared<ClickLog>();
        auto p = Player::start(std::make_unique<ClickEngine>(log, c.engine_pieces), c.delay, c.mode, RATE);
        ASSERT_TRUE(p.has_value()) << p.error();
        EXPECT_EQ(p->pieces, c.pieces);
        // An engine without pieces in host mode is asked twice; with a delay of 0.06 s or more on
        // the silent output the question is skipped.
        EXPECT_EQ(log->pieces_asked.load(), c.asked);
        EXPECT_EQ(p->ahead, c.ahead);
        EXPECT_FALSE(p->raised.has_value());
        if (c.mode == HOST) {
            EXPECT_EQ(p->output_name, "the host");
            // The host's own calls do the rendering, so a thread here would render alongside them.
            EXPECT_FALSE(p->render_thread.has_value());
            const auto& first = *p->host_render->renderer->engines.front();
            // The engine is wrapped in InBlocks exactly when it cannot render pieces itself, which
            // is why pieces is true for both host cases.
            EXPECT_EQ(dynamic_cast<const rhombel::player::InBlocks*>(&first) != nullptr, !c.engine_pieces);
        } else {
            EXPECT_EQ(p->output_name, "silent output");
            EXPECT_TRUE(p->render_thread.has_value());
        }
    }
}

}  // namespace
