#pragma once
// The MIDI-file reader: a standard MIDI file's bytes become the time-ordered timed events
// that play a sound source.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/midi/smf/file.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::midi {

// The reader's working record, held compactly while several tracks are merged (16 bytes
// an event; a file of one track needs none): an event's absolute tick (the running sum of its track's deltas), its sequence
// number over the held events in visiting order, and what it gives: a kind with its
// channel, or, with `channel` TEMPO, a tempo whose microseconds per quarter note are the
// three bytes in the kind's tag, a and b.
struct Raw {
    std::uint64_t tick = 0;
    std::uint32_t seq = 0;
    std::uint8_t channel = 0;
    EventKind kind;

    static constexpr std::uint8_t TEMPO = 0xFF;
};

// What a file gives: its events in time order, and the counts of channel messages passed
// over (`skipped`: controllers without a kind, key pressure, program change, channel
// pressure, pitch bend) and of note-ons outside the keys 21..108 (`dropped`).
struct Parsed {
    std::vector<Timed> events;
    std::size_t skipped = 0;
    std::size_t dropped = 0;
};

// Reads a standard MIDI file of any format (0, 1 or 2: all tracks share one time line),
// with ticks-per-quarter or SMPTE timing. Events of equal time keep track order, then
// their order within the track. A malformed file gives "invalid MIDI file: {reason}".
// With `keep` (a channel 0..15), channel messages on every other channel are left out
// without being counted. Any thread; holds only the events that play or set the tempo
// (16 bytes each, 32 while several tracks are merged, in lists made once at their size), so a file of controllers
// that play nothing takes no memory beyond its bytes; may throw std::bad_alloc; never
// reads beyond `bytes`.
[[nodiscard]] Result<Parsed> parse(std::span<const std::uint8_t> bytes,
                                   std::optional<std::uint8_t> keep = std::nullopt);

}  // namespace rhombel_core::midi
