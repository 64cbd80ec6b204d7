// The MIDI-file reader on files written byte by byte: timing, event kinds, counts, the
// parser's leniencies and every refusal.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi_bytes.hpp"
#include "rhombel_core/midi/parse.hpp"

namespace {

using namespace midi_bytes;
using rhombel_core::midi::EventKind;
using rhombel_core::midi::parse;
using rhombel_core::midi::Timed;

const Bytes END = {0x00, 0xFF, 0x2F, 0x00};  // end of track, delta 0

Bytes tempo(std::uint32_t delta, std::uint32_t us_per_quarter) {
    Bytes out;
    put_vlq(out, delta);
    out.insert(out.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us_per_quarter >> 16),
                           static_cast<std::uint8_t>(us_per_quarter >> 8), static_cast<std::uint8_t>(us_per_quarter)});
    return out;
}

Bytes ev(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    Bytes out;
    put_vlq(out, delta);
    out.insert(out.end(), bytes);
    return out;
}

void expect_events(const std::vector<Timed>& got, const std::vector<Timed>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].time, want[i].time, 1e-12);
        EXPECT_EQ(got[i].channel, want[i].channel);
        EXPECT_EQ(got[i].kind, want[i].kind);
    }
}

struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Timed> events;
    std::size_t skipped = 0;
    std::size_t dropped = 0;
};

// Worked-out times: 96 ticks per quarter; at 120 bpm a tick is 0.5/96 s.
std::vector<Case> cases() {
    std::vector<Case> c;

    // Tempo map in track 0: 1 s per quarter from tick 0, 0.25 s per quarter from tick 192.
    // The note at tick 192 keeps its time (2 s); the one at 288 lies a quarter later (2.25 s).
    c.push_back({"TempoMapInTrackZero",
                 file(1, 96,
                      {cat({tempo(0, 1000000), tempo(192, 250000), END}),
                       cat({ev(0, {0x99, 36, 100}), ev(96, {0x99, 38, 90}), ev(96, {0x99, 40, 80}),
                            ev(96, {0x99, 42, 70}), ev(0, {0xFF, 0x2F, 0x00})})}),
                 {{0.0, 9, EventKind::NoteOn(36, 100)},
                  {1.0, 9, EventKind::NoteOn(38, 90)},
                  {2.0, 9, EventKind::NoteOn(40, 80)},
                  {2.25, 9, EventKind::NoteOn(42, 70)}}});

    // Without tempo events: 120 bpm.
    c.push_back({"DefaultTempoIs120Bpm",
                 file(0, 96, {cat({ev(192, {0x90, 60, 1}), END})}),
                 {{1.0, 0, EventKind::NoteOn(60, 1)}}});

    c.push_back({"KeyOutsideRangeDroppedOnceItsNoteOffUncounted",
                 file(0, 96,
                      {cat({ev(0, {0x90, 20, 100}), ev(96, {0x80, 20, 0}), ev(0, {0x90, 109, 5}), ev(0, {0x90, 109, 0}),
                            ev(0, {0x90, 21, 1}), ev(0, {0x90, 108, 127}), ev(0, {0x80, 0, 64}), END})}),
                 {{0.5, 0, EventKind::NoteOn(21, 1)}, {0.5, 0, EventKind::NoteOn(108, 127)}},
                 0,
                 2});

    c.push_back({"NoteOnWithVelocityZeroIsNoteOff",
                 file(0, 96, {cat({ev(0, {0x93, 40, 0}), ev(0, {0x83, 41, 99}), END})}),
                 {{0, 3, EventKind::NoteOff(40)}, {0, 3, EventKind::NoteOff(41)}}});

    c.push_back(
        {"ControllersThatMakeKinds",
         file(0, 96,
              {cat({ev(0, {0xB1, 64, 127}), ev(0, {0xB1, 66, 3}), ev(0, {0xB1, 67, 0}), ev(0, {0xB1, 85, 64}),
                    ev(0, {0xB1, 85, 1}), ev(0, {0xB1, 121, 0}), ev(0, {0xB1, 120, 0}), ev(0, {0xB1, 123, 0}), END})}),
         {{0, 1, EventKind::Sustain(127)},
          {0, 1, EventKind::Sostenuto(3)},
          {0, 1, EventKind::Soft(0)},
          {0, 1, EventKind::Brushes(64)},
          {0, 1, EventKind::Brushes(1)},
          {0, 1, EventKind::Brushes(0)},
          {0, 1, EventKind::AllOff()},
          {0, 1, EventKind::AllOff()}}});

    // Controllers 7 and 122, key pressure, program change, channel pressure and pitch bend
    // are skipped; lyric, text and sysex events count nowhere.
    c.push_back(
        {"SkippedMessagesAndSilentMetaEvents",
         file(0, 96,
              {cat({ev(0, {0xB0, 7, 100}), ev(0, {0xB0, 122, 0}), ev(0, {0xA0, 60, 10}), ev(0, {0xC0, 5}),
                    ev(0, {0xD0, 7}), ev(0, {0xE0, 0x00, 0x40}), ev(0, {0xFF, 0x05, 0x02, 'l', 'a'}),
                    ev(0, {0xFF, 0x01, 0x00}), ev(0, {0xF0, 0x02, 0x7E, 0xF7}), ev(0, {0xF7, 0x01, 0xF8}), END})}),
         {},
         6});

    // Running status carries across meta and sysex events.
    c.push_back({"RunningStatus",
                 file(0, 96,
                      {cat({ev(0, {0x92, 40, 100}), ev(48, {41, 90}), ev(0, {0xFF, 0x06, 0x01, 'x'}), ev(0, {42, 0}),
                            ev(0, {0xF0, 0x01, 0xF7}), ev(0, {43, 80}), ev(0, {0xC2, 1}), ev(0, {2}), END})}),
                 {{0, 2, EventKind::NoteOn(40, 100)},
                  {0.25, 2, EventKind::NoteOn(41, 90)},
                  {0.25, 2, EventKind::NoteOff(42)},
                  {0.25, 2, EventKind::NoteOn(43, 80)}},
                 2});

    // Format 2: the tracks share one time line; equal ticks keep track order.
    c.push_back({"FormatTwoSharesOneTimeLine",
                 file(2, 480,
                      {cat({ev(480, {0x90, 50, 10}), ev(480, {0x90, 51, 11}), END}),
                       cat({ev(240, {0x91, 60, 20}), ev(240, {0x91, 61, 21}), END}),
                       cat({tempo(480, 250000), ev(480, {0x92, 70, 30}), END})}),
                 {{0.25, 1, EventKind::NoteOn(60, 20)},
                  {0.5, 0, EventKind::NoteOn(50, 10)},
                  {0.5, 1, EventKind::NoteOn(61, 21)},
                  {0.75, 0, EventKind::NoteOn(51, 11)},
                  {0.75, 2, EventKind::NoteOn(70, 30)}}});

    // SMPTE: 25 frames of 40 ticks make 1 ms a tick, and tempo events change nothing.
    c.push_back({"Smpte25FramesOf40Ticks",
                 file(1, smpte(25, 40),
                      {cat({tempo(0, 1000000), tempo(500, 100000), END}),
                       cat({ev(1, {0x90, 36, 1}), ev(999, {0x90, 37, 2}), ev(1500, {0x90, 38, 3}), END})}),
                 {{0.001, 0, EventKind::NoteOn(36, 1)},
                  {1.0, 0, EventKind::NoteOn(37, 2)},
                  {2.5, 0, EventKind::NoteOn(38, 3)}}});
    c.push_back({"Smpte24FramesOf4Ticks",
                 file(0, smpte(24, 4), {cat({ev(96, {0x90, 36, 1}), END})}),
                 {{1.0, 0, EventKind::NoteOn(36, 1)}}});
    c.push_back({"Smpte30FramesOf2Ticks",
                 file(0, smpte(30, 2), {cat({ev(30, {0x90, 36, 1}), END})}),
                 {{0.5, 0, EventKind::NoteOn(36, 1)}}});
    // 29.970027923583984 frames of 100 ticks: 2997 ticks are 0.9999990682830174 s.
    c.push_back({"Smpte29DropFrame",
                 file(0, smpte(29, 100), {cat({ev(2997, {0x90, 36, 1}), END})}),
                 {{0.9999990682830174, 0, EventKind::NoteOn(36, 1)}}});

    c.push_back({"EmptyTrackList", header(1, 0, 96), {}});
    c.push_back({"EmptyTrack", file(1, 96, {Bytes{}}), {}});

    // The parser's leniencies.
    c.push_back({"TrackWithoutEndOfTrackEndsAtItsChunk",
                 file(0, 96, {ev(0, {0x90, 60, 1})}),
                 {{0, 0, EventKind::NoteOn(60, 1)}}});
    c.push_back({"BytesAfterEndOfTrackAreIgnored",
                 file(0, 96, {cat({ev(0, {0x90, 60, 1}), END, Bytes{0x3C, 0xF8, 0xFF}})}),
                 {{0, 0, EventKind::NoteOn(60, 1)}}});
    c.push_back({"UnknownChunksAreSkipped",
                 cat({header(1, 2, 96), chunk("XFIH", Bytes{1, 2, 3}), track(ev(0, {0x90, 60, 1})),
                      chunk("MTrk", ev(0, {0x91, 61, 1}))}),
                 {{0, 0, EventKind::NoteOn(60, 1)}, {0, 1, EventKind::NoteOn(61, 1)}}});
    c.push_back({"TrackCountBeyondTheChunksPresent",
                 cat({header(1, 7, 96), track(ev(0, {0x90, 60, 1}))}),
                 {{0, 0, EventKind::NoteOn(60, 1)}}});
    c.push_back(
        {"ChunksBeyondTheTrackCountAreIgnored",
         cat({header(1, 1, 96), track(ev(0, {0x90, 60, 1})), track(ev(0, {0x90, 61, 1})), Bytes{'j', 'u', 'n', 'k'}}),
         {{0, 0, EventKind::NoteOn(60, 1)}}});
    c.push_back({"LongerHeaderIsSkipped",
                 cat({chunk("MThd", Bytes{0, 0, 0, 1, 0, 96, 9, 9}), track(ev(96, {0x90, 60, 1}))}),
                 {{0.5, 0, EventKind::NoteOn(60, 1)}}});
    c.push_back({"FourByteDelta",
                 file(0, 96, {ev(0x0FFFFFFF, {0x90, 60, 1})}),
                 {{0x0FFFFFFF * (0.5 / 96), 0, EventKind::NoteOn(60, 1)}}});
    // A tempo event of another length than 3 bytes is not a tempo.
    c.push_back({"MalformedTempoIgnored",
                 file(0, 96, {cat({ev(0, {0xFF, 0x51, 0x02, 0x0F, 0x42}), ev(96, {0x90, 60, 1})})}),
                 {{0.5, 0, EventKind::NoteOn(60, 1)}}});

    return c;
}

TEST(MidiParse, CasesGiveTheirEventsAndCounts) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto got = parse(c.bytes);
        ASSERT_TRUE(got.has_value()) << got.error();
        expect_events(got->events, c.events);
        EXPECT_EQ(got->skipped, c.skipped);
        EXPECT_EQ(got->dropped, c.dropped);
    }
}

TEST(MidiParse, RefusalsNameTheReason) {
    struct Bad {
        Bytes bytes;
        std::string reason;
    };
    const std::string past_end = "a chunk runs past the end of the file";
    const std::string in_event = "an event runs past the end of its track";
    const std::vector<Bad> bad = {
        {{}, "the file does not start with an MThd header"},
        {Bytes{'M', 'T'}, "the file does not start with an MThd header"},
        {cat({chunk("RIFF", Bytes{0, 0, 0, 1, 0, 96})}), "the file does not start with an MThd header"},
        {cat({chunk("MThd", Bytes{0, 0, 0, 1, 0})}), "the header is shorter than 6 bytes"},
        {Bytes{'M', 'T', 'h', 'd', 0, 0}, past_end},
        {Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1}, past_end},
        {header(0, 1, 0), "a division of 0 ticks per quarter note"},
        {header(0, 1, smpte(25, 0)), "0 ticks per frame"},
        {header(0, 1, smpte(23, 10)), "SMPTE frame rate -23 is not -24, -25, -29 or -30"},
        {header(0, 1, 0x8010), "SMPTE frame rate -128 is not -24, -25, -29 or -30"},
        {header(0, 1, 0xFF10), "SMPTE frame rate -1 is not -24, -25, -29 or -30"},
        {cat({header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9, 0, 0x90, 60, 1}}), past_end},
        {cat({header(0, 1, 96), Bytes{'M', 'T', 'r'}}), past_end},
        {cat({header(0, 2, 96), track(END), Bytes{'X', 'Y', 'Z', 'W', 0xFF, 0xFF, 0xFF, 0xFF}}), past_end},
        {file(0, 96, {ev(0, {60, 100})}), "a data byte with no running status before it"},
        {file(0, 96, {cat({ev(0, {0xFF, 0x03, 0x00}), ev(0, {60, 100})})}),
         "a data byte with no running status before it"},
        {file(0, 96, {ev(0, {0x90, 60})}), in_event},
        {file(0, 96, {ev(0, {0xC0})}), in_event},
        {file(0, 96, {Bytes{0x81}}), in_event},
        {file(0, 96, {ev(0, {0xFF, 0x01, 0x05, 'a'})}), in_event},
        {file(0, 96, {ev(0, {0xFF})}), in_event},
        {file(0, 96, {ev(0, {0xF0, 0x8F, 0xFF, 0xFF, 0x7F})}), in_event},
        {file(0, 96, {Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}}),
         "a variable-length number longer than 4 bytes"},
        {file(0, 96, {ev(0, {0xF8})}), "status byte 0xF8 is not allowed in a file"},
        {file(0, 96, {ev(0, {0xF4})}), "status byte 0xF4 is not allowed in a file"},
        {file(0, 96, {ev(0, {0x90, 60, 0x90})}), "status byte 0x90 inside a channel message"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.reason);
        auto got = parse(b.bytes);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), "invalid MIDI file: " + b.reason);
    }
}

TEST(MidiParse, EventsOfEqualTimeKeepTrackThenFileOrder) {
    // Three tracks with everything at ticks 0 and 10; visiting order decides ties.
    const Bytes bytes = file(1, 96,
                             {cat({ev(10, {0x90, 30, 1}), ev(0, {0x90, 31, 1})}),
                              cat({ev(0, {0x90, 40, 1}), ev(10, {0x90, 41, 1}), ev(0, {0x90, 42, 1})}),
                              cat({ev(0, {0x90, 50, 1}), ev(10, {0x90, 51, 1})})});
    auto got = parse(bytes);
    ASSERT_TRUE(got.has_value());
    std::vector<int> keys;
    for (const auto& e : got->events) keys.push_back(e.kind.key());
    EXPECT_EQ(keys, (std::vector<int>{40, 50, 30, 31, 41, 42, 51}));
}

}  // namespace

namespace {

// A channel to keep leaves out every channel message of the other channels, uncounted:
// notes, dropped notes outside the keys and skipped program changes alike.
TEST(MidiParse, KeptChannelLeavesOthersOutUncounted) {
    const Bytes bytes = file(0, 96,
                             {cat({ev(0, {0x90, 60, 100}),  // channel 1 note
                                   ev(0, {0x99, 36, 90}),   // channel 10 kick
                                   ev(0, {0xC0, 5}),        // channel 1 program change: skipped
                                   ev(0, {0x90, 10, 100}),  // channel 1 note below A0: dropped
                                   ev(0, {0xB9, 64, 127}),  // channel 10 sustain
                                   ev(48, {0x89, 36, 0}),   // channel 10 kick off
                                   ev(0, {0xC9, 1}),        // channel 10 program change: skipped
                                   END})});
    const auto all = parse(bytes);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->events.size(), 4u);
    EXPECT_EQ(all->skipped, 2u);
    EXPECT_EQ(all->dropped, 1u);

    const auto ten = parse(bytes, std::uint8_t{9});
    ASSERT_TRUE(ten) << ten.error();
    expect_events(
        ten->events,
        {{0.0, 9, EventKind::NoteOn(36, 90)}, {0.0, 9, EventKind::Sustain(127)}, {0.25, 9, EventKind::NoteOff(36)}});
    EXPECT_EQ(ten->skipped, 1u);
    EXPECT_EQ(ten->dropped, 0u);

    const auto two = parse(bytes, std::uint8_t{1});
    ASSERT_TRUE(two) << two.error();
    EXPECT_TRUE(two->events.empty());
    EXPECT_EQ(two->skipped, 0u);
    EXPECT_EQ(two->dropped, 0u);
}

}  // namespace
