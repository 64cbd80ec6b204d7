// The kit's note map: notes to pieces and zones, techniques, machine rows.
#include <gtest/gtest.h>

#include <set>

#include "rhombel_core/stream/drums/note_map.hpp"

namespace {

using namespace rhombel_core::stream::drums;
using rhombel_core::drums::Kind;

// One expected answer of acoustic_note. For a choke, `piece` is the cymbal to fade, not one to
// strike; `brush` tells whether brushes may replace the stick on this note.
struct Row {
    int note;
    NoteUse use;
    Kind piece;
    int zone;
    bool brush;
};

// Brushes go only with strikes on zone 0, and not with each of those: the kick and the pedal
// hi-hat stay without. A change to the map needs its row here, because any note not listed is
// expected to play nothing.
constexpr Row ACOUSTIC[] = {
    {35, NoteUse::Strike, Kind::Kick, 0, false},       {36, NoteUse::Strike, Kind::Kick, 0, false},
    {37, NoteUse::Strike, Kind::Snare, 3, false},      {38, NoteUse::Strike, Kind::Snare, 0, true},
    {40, NoteUse::Strike, Kind::Snare, 4, false},      {41, NoteUse::Strike, Kind::Tom3, 0, true},
    {43, NoteUse::Strike, Kind::Tom3, 0, true},        {45, NoteUse::Strike, Kind::Tom2, 0, true},
    {47, NoteUse::Strike, Kind::Tom2, 0, true},        {48, NoteUse::Strike, Kind::Tom1, 0, true},
    {50, NoteUse::Strike, Kind::Tom1, 0, true},        {42, NoteUse::Strike, Kind::HiHatClosed, 0, true},
    {44, NoteUse::Strike, Kind::HiHatPedal, 0, false}, {46, NoteUse::Strike, Kind::HiHatOpen, 0, true},
    {49, NoteUse::Strike, Kind::Crash, 0, true},       {57, NoteUse::Strike, Kind::Crash2, 0, true},
    {51, NoteUse::Strike, Kind::Ride, 0, true},        {53, NoteUse::Strike, Kind::Ride, 1, false},
    {59, NoteUse::Strike, Kind::Ride, 2, false},       {52, NoteUse::Strike, Kind::China, 0, true},
    {55, NoteUse::Strike, Kind::Splash, 0, true},      {89, NoteUse::Roll, Kind::Snare, 0, false},
    {97, NoteUse::Choke, Kind::Crash, 0, false},       {98, NoteUse::Choke, Kind::Crash2, 0, false},
    {99, NoteUse::Choke, Kind::Ride, 0, false},        {102, NoteUse::Sweep, Kind::Snare, 5, false},
};

TEST(KitNoteMap, AcousticNotesPlayTheirPieceAndZoneAndEveryOtherNoteNothing) {
    std::set<int> mapped;
    for (const Row& r : ACOUSTIC) {
        SCOPED_TRACE(r.note);
        const AcousticNote a = acoustic_note(static_cast<std::uint8_t>(r.note));
        EXPECT_EQ(a.use, r.use);
        EXPECT_EQ(a.piece, r.piece);
        EXPECT_EQ(a.zone, r.zone);
        EXPECT_EQ(a.brush, r.brush);
        // Collecting the notes from the table keeps the check below in step with it when a row is
        // added.
        mapped.insert(r.note);
    }
    // Everything else, including notes outside the playable keys 21..108, plays nothing.
    for (int note = 0; note < 256; ++note) {
        // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
        // loop.
        if (mapped.contains(note)) continue;
        EXPECT_EQ(acoustic_note(static_cast<std::uint8_t>(note)).use, NoteUse::Nothing) << note;
    }
}

TEST(KitNoteMap, MachineRowsFollowTheGeneralMidiSounds) {
    // Several notes may share a row, as 35 and 36 both play row 0, so the map cannot be turned
    // round into one note per row.
    const std::pair<int, int> rows[] = {
        {35, 0},  {36, 0},  {38, 1},  {40, 1},  {37, 2},  {39, 3},  {42, 4},  {44, 5},  {46, 6},
        {48, 7},  {50, 7},  {45, 8},  {47, 8},  {41, 9},  {43, 9},  {56, 10}, {75, 11}, {70, 12},
        {49, 13}, {57, 14}, {51, 15}, {59, 15}, {53, 16}, {52, 17}, {55, 18},
    };
    std::set<int> mapped;
    for (auto [note, row] : rows) {
        EXPECT_EQ(machine_row(static_cast<std::uint8_t>(note)), std::optional<std::uint8_t>(row)) << note;
        mapped.insert(note);
    }
    for (int note = 0; note < 256; ++note) {
        if (!mapped.contains(note)) {
            // An unmapped note must give an empty optional, not 0, since 0 is the valid row of
            // notes 35 and 36.
            EXPECT_FALSE(machine_row(static_cast<std::uint8_t>(note))) << note;
        }
    }
    // The mask and the table agree: bytes outside the mask are 0.
    for (unsigned i = 0; i < MACHINE_ROWS.size(); ++i) {
        // A 0 in the table can be row 0 or an unused place, so the mask alone tells the two apart.
        // Bit i of the mask belongs to entry i of the table.
        if (((MACHINE_MASK >> i) & 1u) == 0) {
            EXPECT_EQ(MACHINE_ROWS[i], 0) << i;
        }
    }
}

TEST(KitNoteMap, NotePlansByMachineKind) {
    const auto acoustic = [](int note) { return acoustic_note(static_cast<std::uint8_t>(note)); };
    struct Case {
        // Empty means no machine at all, which differs from kind 0: note 89 rolls on the acoustic
        // kit but does nothing with kind 0.
        std::optional<std::uint8_t> kind;
        int note;
        NotePlan plan;
    };
    // A plan reads as the machine row to strike, the number of rows to fade, those rows, and the
    // acoustic note. For note 99 with kind 2 nothing is struck and two rows fade, 15 and 16, the
    // rows of notes 51 and 53. For note 97 the count is 1, so the 0 after 13 is filler and does
    // not fade row 0. With kind 4 a choke goes to the acoustic side, where that kind has its
    // cymbals.
    const Case cases[] = {
        // no machine: the acoustic map alone
        {std::nullopt, 39, {}},
        {std::nullopt, 38, {std::nullopt, 0, {}, acoustic(38)}},
        {std::nullopt, 97, {std::nullopt, 0, {}, acoustic(97)}},
        // kinds 0..3: only the machine; cymbal chokes fade machine rows
        {1, 39, {3, 0, {}, {}}},
        {1, 38, {1, 0, {}, {}}},
        {1, 49, {13, 0, {}, {}}},
        {1, 51, {15, 0, {}, {}}},
        {0, 89, {}},
        {3, 102, {}},
        {2, 97, {std::nullopt, 1, {13, 0}, {}}},
        {2, 98, {std::nullopt, 1, {14, 0}, {}}},
        {2, 99, {std::nullopt, 2, {15, 16}, {}}},
        // kind 4: machine toms and percussion, both snares, the acoustic rest
        {4, 41, {9, 0, {}, {}}},
        {4, 43, {9, 0, {}, {}}},
        {4, 45, {8, 0, {}, {}}},
        {4, 47, {8, 0, {}, {}}},
        {4, 48, {7, 0, {}, {}}},
        {4, 50, {7, 0, {}, {}}},
        {4, 39, {3, 0, {}, {}}},
        {4, 56, {10, 0, {}, {}}},
        {4, 70, {12, 0, {}, {}}},
        {4, 75, {11, 0, {}, {}}},
        {4, 38, {1, 0, {}, acoustic(38)}},
        {4, 40, {1, 0, {}, acoustic(40)}},
        {4, 36, {std::nullopt, 0, {}, acoustic(36)}},
        {4, 49, {std::nullopt, 0, {}, acoustic(49)}},
        {4, 89, {std::nullopt, 0, {}, acoustic(89)}},
        {4, 97, {std::nullopt, 0, {}, acoustic(97)}},
        {4, 102, {std::nullopt, 0, {}, acoustic(102)}},
    };
    for (const Case& c : cases) {
        // The kind is cast to int because a std::uint8_t would be printed as a character; -1
        // stands for no machine.
        SCOPED_TRACE(testing::Message() << "kind " << (c.kind ? int(*c.kind) : -1) << " note " << c.note);
        EXPECT_EQ(plan_note(c.kind, static_cast<std::uint8_t>(c.note)), c.plan);
    }
}

}  // namespace
