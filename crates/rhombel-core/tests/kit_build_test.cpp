// Building the kit engine: thirteen calibrated voices, the parts behind them, and a
// groove that renders the same every time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace {

using namespace rhombel_core;
using drums::Kind;
using midi::EventKind;
using midi::Timed;
using stream::drums::DrumEngine;

// Low enough to keep the calibration's test renders short.
constexpr double RATE = 8000.0;

// A knob that is refused marks the test as failed but does not stop it; the remaining knobs are
// still set.
params::Params with(std::initializer_list<std::pair<const char*, double>> knobs) {
    params::Params p;
    for (const auto& [name, value] : knobs) EXPECT_TRUE(p.set(name, value)) << name;
    return p;
}

THREADED_TEST(KitBuild, ThirteenVoicesInKindOrderAndTheDefaultParts) {
    auto built = DrumEngine::make(params::Params(), RATE, 7);
    ASSERT_TRUE(built) << built.error();
    const DrumEngine& e = *built;
    ASSERT_EQ(e.voices().size(), drums::KIND_COUNT);
    // Voices sit at the index of their kind. DrumMachineNotes below relies on this when it finds
    // the snare by casting Kind::Snare to an index.
    for (std::size_t k = 0; k < drums::KIND_COUNT; ++k) EXPECT_EQ(e.voices()[k].piece.kind, drums::ALL_KINDS[k]);
    // The gain with every knob at its default; the next test scales the same constant by decibels.
    EXPECT_EQ(e.gain(), 3.967f);
    EXPECT_EQ(e.room_key(), "off");
    EXPECT_FALSE(e.has_room());
    EXPECT_FALSE(e.has_eq());
    EXPECT_FALSE(e.machine());
    EXPECT_TRUE(e.idle());
    EXPECT_EQ(e.clock(), 0u);
    EXPECT_TRUE(e.scheduled().empty());
    // Every span lies where calibration puts it.
    for (const auto& v : e.voices()) {
        EXPECT_GE(v.piece.range_db, 3.0);
        EXPECT_LE(v.piece.range_db, 90.0);
    }

    // A failing build yields no engine at all (the other pieces come from the memo now).
    stream::drums::fail_piece_build_for_tests(Kind::Ride);
    const auto failed = DrumEngine::make(params::Params(), RATE, 7);
    // Cleared before the assertion, because a failed ASSERT leaves the test at once and the hook
    // would go on breaking later builds of the ride.
    stream::drums::fail_piece_build_for_tests(std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "a piece's build");
}

THREADED_TEST(KitBuild, KnobsSetTheGainEqualiserMachineAndRoom) {
    {
        const auto e = DrumEngine::make(with({{"gain", -40}, {"space_level", -12}}), RATE, 7);
        ASSERT_TRUE(e);
        // The two knobs add in decibels: -40 and -12 make -52 dB, a factor of 0.00251, and times
        // 3.967 that is about 0.00996. The product is taken in double and rounded to float once,
        // since the comparison is exact.
        EXPECT_EQ(e->gain(), static_cast<float>(std::pow(10.0, -52.0 / 20.0) * 3.967));
    }
    // With `dynamics` at 0 the 40 of `dynamic_range` stands; at 18 it gives way to 18.
    for (const auto& [dynamics, expect] : {std::pair{0.0, 40.0}, std::pair{18.0, 18.0}}) {
        // `dynamics` above 0 replaces `dynamic_range` for the machine as for the pieces.
        const auto e =
            DrumEngine::make(with({{"dynamics", dynamics}, {"dynamic_range", 40}, {"drum_machine", 5}}), RATE, 7);
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->machine());
        EXPECT_EQ(e->machine()->range_db, expect);
    }
    {
        const auto e = DrumEngine::make(with({{"eq_1k", 0.5}}), RATE, 7);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->has_eq());
    }
    // The knob goes to the nearest whole number and the kind is one less: 0.4 gives no machine,
    // 0.5 counts as 1 and gives kind 0, and 5 gives kind 4.
    for (const auto& [knob, kind] : {std::pair{0.4, -1}, std::pair{0.5, 0}, std::pair{2.0, 1}, std::pair{5.0, 4}}) {
        const auto e = DrumEngine::make(with({{"drum_machine", knob}}), RATE, 7);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->machine().has_value(), kind >= 0) << knob;
        // Without a machine the optional is empty and must not be dereferenced.
        if (kind >= 0) {
            EXPECT_EQ(e->machine()->kind, kind) << knob;
        }
    }
    {
        const auto p = with({{"reverb_amount", 0.3}, {"reverb_decay", 0.3}});
        const auto e = DrumEngine::make(p, RATE, 7);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->has_room());
        const auto spec = dsp::ReverbSpec::from_params(p.values());
        ASSERT_TRUE(spec);
        // The key names the rate and the seed as well as the settings, so rooms that differ in any
        // of these have different keys.
        EXPECT_EQ(e->room_key(), spec->text() + " at 8000 seed 7");
    }
}

THREADED_TEST(KitBuild, TheRoomRingsUntilItIsTakenAway) {
    auto e = DrumEngine::make(with({{"reverb_amount", 0.5}, {"reverb_decay", 0.3}}), RATE, 7);
    ASSERT_TRUE(e);
    std::vector<float> l(1024), r(1024);
    e->event(0, EventKind::NoteOn(38, 120));
    e->process(l, r);
    e->event(0, EventKind::AllOff());
    // Three more blocks of 1024 frames are 0.384 s at 8 kHz, time for the released voices to fall
    // silent while the room goes on.
    for (int i = 0; i < 3; ++i) e->process(l, r);
    // The voices are quiet, the room still rings: counted at the take, and not idle.
    EXPECT_EQ(e->active_voices(), 0u);
    EXPECT_FALSE(e->idle());
    EXPECT_EQ(e->take_parts()[stream::Parts::TAILS], 1u);
    // Read before the room is taken, to compare with the gain handed over along with it.
    const float gain = e->gain();
    auto taken = e->take_room();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->room);
    EXPECT_EQ(taken->room_key, e->room_key());
    EXPECT_EQ(taken->gain, gain);
    EXPECT_FALSE(e->has_room());
    EXPECT_TRUE(e->idle());
    EXPECT_EQ(e->take_parts()[stream::Parts::TAILS], 0u);
    // A second take still succeeds but hands over no room, and the key stays as it was. The key
    // therefore does not tell whether a room is present; has_room() does.
    const auto again = e->take_room();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->room);
    EXPECT_EQ(again->room_key, taken->room_key);
}

THREADED_TEST(KitBuild, DrumMachineNotes) {
    struct Case {
        double machine;
        int note;
        bool machine_sounds;
        bool snare_sounds;
    };
    // At knob 2 the machine takes note 38 away from the snare; at knob 5 both sound. Note 39
    // belongs to the machine alone and is silent without one, and note 89 at knob 1 has started
    // neither within these 64 frames.
    for (const Case c :
         {Case{2, 49, true, false}, Case{2, 51, true, false}, Case{2, 38, true, false}, Case{2, 39, true, false},
          Case{5, 38, true, true}, Case{5, 39, true, false}, Case{0, 39, false, false}, Case{1, 89, false, false}}) {
        SCOPED_TRACE(testing::Message() << "drum_machine " << c.machine << " note " << c.note);
        auto e = DrumEngine::make(with({{"drum_machine", c.machine}}), RATE, 7);
        ASSERT_TRUE(e);
        e->event(0, EventKind::NoteOn(static_cast<std::uint8_t>(c.note), 110));
        std::vector<float> l(64), r(64);
        e->process_piece(l, r);
        const std::size_t machine = e->machine() ? e->machine()->active_voices() : 0;
        EXPECT_EQ(machine > 0, c.machine_sounds);
        EXPECT_EQ(!e->voices()[static_cast<std::size_t>(Kind::Snare)].silent, c.snare_sounds);
        // The total must be the machine's voices plus the snare at most, so any other piece set
        // off by the note fails the test too.
        EXPECT_EQ(e->active_voices(), machine + (c.snare_sounds ? 1 : 0));
    }
}

// Two bars of a groove with every piece, a roll, brushes and a sweep.
std::vector<Timed> groove() {
    std::vector<Timed> ev;
    // Times are written in beats of half a second, so beat 8 falls at 4 s. Channel 9, counted from
    // 0, is the General MIDI drum channel.
    const auto at = [&](double beat, EventKind k) { ev.push_back({beat * 0.5, 9, k}); };
    for (int bar = 0; bar < 2; ++bar) {
        const double b = bar * 4.0;
        at(b, EventKind::NoteOn(bar == 0 ? 49 : 57, 120));
        // Eight half-beat steps rising in velocity from 60 to 116; the last one switches from note
        // 42 to 46.
        for (int i = 0; i < 8; ++i)
            at(b + i * 0.5, EventKind::NoteOn(i == 7 ? 46 : 42, static_cast<std::uint8_t>(60 + 8 * i)));
        at(b + 0, EventKind::NoteOn(36, 127));
        at(b + 2.5, EventKind::NoteOn(35, 90));
        at(b + 1, EventKind::NoteOn(38, 110));
        at(b + 3, EventKind::NoteOn(bar == 0 ? 40 : 37, 100));
        at(b + 3.5, EventKind::NoteOn(44, 70));
    }
    at(1.5, EventKind::NoteOn(51, 90));
    at(2.5, EventKind::NoteOn(53, 90));
    at(3.25, EventKind::NoteOn(59, 90));
    at(5.5, EventKind::NoteOn(52, 100));
    at(6.5, EventKind::NoteOn(55, 100));
    at(6.0, EventKind::NoteOn(50, 100));
    at(6.25, EventKind::NoteOn(47, 100));
    at(6.5, EventKind::NoteOn(43, 100));
    at(6.75, EventKind::NoteOn(89, 100));
    at(7.5, EventKind::NoteOn(97, 1));
    at(8.0, EventKind::Brushes(1));
    at(8.0, EventKind::NoteOn(102, 90));
    at(8.5, EventKind::NoteOn(38, 100));
    at(9.0, EventKind::NoteOn(42, 100));
    at(9.5, EventKind::NoteOff(102));
    at(9.5, EventKind::Brushes(0));
    // The events above are added out of time order. The sort must be stable because some share a
    // time: at beat 8 the brushes go on before notes 102 is struck, and at 9.5 it is released
    // before they go off.
    std::stable_sort(ev.begin(), ev.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
    return ev;
}

// Builds a fresh engine for each call, so no state carries over between renders. On a failed build
// it returns an empty vector, which the caller's length check catches.
std::vector<double> render_groove(std::uint64_t seed) {
    auto e = DrumEngine::make(params::Params(), RATE, seed);
    EXPECT_TRUE(e);
    if (!e) return {};
    auto out = stream::render_offline_timed(*e, groove(), RATE, 0.5).samples;
    // Right is appended to left, so a single vector comparison covers both channels.
    out.left.insert(out.left.end(), out.right.begin(), out.right.end());
    return out.left;
}

THREADED_TEST(KitBuild, GrooveRepeatsBitForBitAndAnotherSeedDiffers) {
    const auto first = render_groove(7);
    // Two channels of more than 5 s each, or 80000 samples in all; the last events come at beat
    // 9.5, which is 4.75 s.
    ASSERT_GT(first.size(), static_cast<std::size_t>(2 * 5 * RATE));
    double peak = 0.0;
    for (const double x : first) {
        // Checked first because a NaN would slip through the peak search and never compare equal
        // to itself in the repeat check.
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::abs(x));
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_EQ(render_groove(7), first);
    EXPECT_NE(render_groove(8), first);
}

}  // namespace
