#pragma once
// Which General MIDI drum note plays what: the acoustic kit's pieces and zones, its
// techniques (roll, chokes, brush sweep) and the drum machine's rows. Pure tables; any
// thread; nothing allocates.
#include <array>
#include <cstdint>
#include <optional>

#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/drums/piece.hpp"

namespace rhombel_core::stream::drums {

using rhombel_core::drums::Kind;
using rhombel_core::drums::Zone;

// What a note does on the acoustic kit.
enum class NoteUse : std::uint8_t {
    Nothing,  // the note plays nothing
    Strike,   // strike `piece` in `zone` (a brush stroke while brushes are on, when `brush`)
    Roll,     // a snare roll
    Choke,    // fade `piece` out over 0.1 s
    Sweep,    // the brush sweep on the snare, held until its note-off
};

struct AcousticNote {
    NoteUse use = NoteUse::Nothing;
    Kind piece = Kind::Kick;
    Zone zone = 0;
    bool brush = false;

    friend constexpr bool operator==(const AcousticNote&, const AcousticNote&) = default;
};

// The acoustic map for a note number (any byte; unmapped notes give Nothing).
[[nodiscard]] AcousticNote acoustic_note(std::uint8_t note) noexcept;

// The drum machine's map: the row of notes 35..75, indexed by note - 35; bit i of the
// mask says whether note 35 + i has a row (the other bytes are 0 and never read).
inline constexpr std::uint64_t MACHINE_MASK = 0x1080177FFFFull;
inline constexpr std::array<std::uint8_t, 41> MACHINE_ROWS = {
    0,  0,  2, 1,  3, 1, 9, 4, 9, 5, 8, 6, 8, 7, 13, 7, 15, 17, 16, 0,  18,  // 35..55
    10, 14, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0,  0,  0,  11,      // 56..75
};

// The machine row a note strikes on drum machines of kinds 0 to 3.
[[nodiscard]] std::optional<std::uint8_t> machine_row(std::uint8_t note) noexcept;

// Everything one note-on does, in the order it is done: strike a machine row, fade
// machine rows out over 0.1 s, then the acoustic action.
struct NotePlan {
    std::optional<std::uint8_t> machine_row;
    std::uint8_t choke_count = 0;
    std::array<std::uint8_t, 2> choke_rows{};
    AcousticNote acoustic;

    friend constexpr bool operator==(const NotePlan&, const NotePlan&) = default;
};

// The plan of a note-on for a kit without a drum machine (machine_kind absent) or with
// a machine of kind 0..4. Kinds 0 to 3 play only the machine; kind 4 plays the acoustic
// map with the toms, the clap, cowbell, maracas and claves on the machine, and the
// snares on both.
[[nodiscard]] NotePlan plan_note(std::optional<std::uint8_t> machine_kind, std::uint8_t note) noexcept;

}  // namespace rhombel_core::stream::drums
