#pragma once
// Standard MIDI file bytes split into the header and tracks of (delta ticks, event).
// Running status and the chunk structure are handled here; what the events mean is the
// caller's business.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel_core::midi::smf {

// One event of a track. Channel messages hold their status (0x80..0xEF, running status
// already resolved) and data bytes; meta events (status 0xFF) their type and data;
// system-exclusive (0xF0) and escape (0xF7) events their data.
struct Event {
    std::uint32_t delta = 0;  // ticks since the previous event of the same track
    std::uint8_t status = 0;
    std::uint8_t meta_type = 0;             // meta events only
    std::uint8_t data1 = 0;                 // channel messages only
    std::uint8_t data2 = 0;                 // channel messages with two data bytes, else 0
    std::span<const std::uint8_t> payload;  // meta and sysex data, inside the read bytes

    [[nodiscard]] bool is_channel() const noexcept { return status >= 0x80 && status < 0xF0; }
    [[nodiscard]] bool is_meta() const noexcept { return status == 0xFF; }
};

using Track = std::vector<Event>;

// The header's time base: ticks per quarter note, or SMPTE frames per second with ticks
// per frame.
struct Division {
    std::uint16_t ticks_per_quarter = 0;  // 1..32767 when not smpte
    bool smpte = false;
    std::uint8_t frames_per_second = 0;  // 24, 25, 29 (29.97 drop-frame) or 30 when smpte
    std::uint8_t ticks_per_frame = 0;    // 1..255 when smpte
};

struct File {
    std::uint16_t format = 0;  // as written; not checked
    Division division;
    std::vector<Track> tracks;  // the track chunks present, at most the header's count
};

// Splits the bytes of a standard MIDI file. The events' payloads point into `bytes`, which
// must outlive the result. Refuses a malformed file with a short reason (no prefix).
// Memory stays proportional to the size of `bytes`. Any thread; allocates.
[[nodiscard]] Result<File> read(std::span<const std::uint8_t> bytes);

// The same reading without holding the tracks: sets `division` from the header, then
// hands every event to `each` with its track's index (0, 1, ... over the track chunks
// read), in file order. Returns how many track chunks were read, or the reason as
// `read` gives it; events before a fault have been handed over. Allocates nothing of
// its own.
[[nodiscard]] Result<std::size_t> visit(std::span<const std::uint8_t> bytes, Division& division,
                                        const std::function<void(std::size_t, const Event&)>& each);

}  // namespace rhombel_core::midi::smf
