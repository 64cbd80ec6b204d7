/*
 * Turns a list of timed events into the bytes of a complete MIDI file held in memory. The track is
 * built first in its own buffer, because the chunk header in front of it must state its length.
 * Each event passes through a step that maps its kind to a status and two data bytes. The loop
 * carries two pieces of state from event to event: the last tick, from which the next delta is
 * taken, and the last status byte, which is left out when it repeats.
 */
#include "rhombel_core/midi/to_smf.hpp"

#include <algorithm>
#include <array>

namespace rhombel_core::midi {
namespace {

// Writes the most significant byte first, the order chunk lengths have in a MIDI file.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Seven bits go in each byte, the highest group first, and every byte but the last has its top bit
// set. 200 splits into the groups 0x48 and 0x01 and comes out as 0x81 0x48. The cap keeps the
// value to 28 bits, so the four groups cannot overflow.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
    v = std::min<std::uint32_t>(v, 0x0FFFFFFF);
    std::array<std::uint8_t, 4> groups{};
    std::size_t n = 0;
    // Runs at least once, so that 0 still gives one byte.
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

// A data byte of 128 or more would have its top bit set and be read as a status byte.
std::uint8_t capped(std::uint8_t v) { return std::min<std::uint8_t>(v, 127); }

// Status and two data bytes of a kind on channel c.
std::array<std::uint8_t, 3> message(std::uint8_t c, EventKind kind) {
    const auto cc = static_cast<std::uint8_t>(0xB0 | c);
    switch (kind.tag) {
        case EventKind::Tag::NoteOn: {
            const std::uint8_t v = capped(kind.b);
            // A note-on with velocity 0 means a note-off in MIDI, so the softest strike is written
            // as 1.
            return {static_cast<std::uint8_t>(0x90 | c), capped(kind.a), v == 0 ? std::uint8_t{1} : v};
        }
        case EventKind::Tag::NoteOff: return {static_cast<std::uint8_t>(0x80 | c), capped(kind.a), 0};
        case EventKind::Tag::Sustain: return {cc, 64, capped(kind.a)};
        case EventKind::Tag::Sostenuto: return {cc, 66, capped(kind.a)};
        case EventKind::Tag::Soft: return {cc, 67, capped(kind.a)};
        case EventKind::Tag::Brushes: return {cc, 85, capped(kind.a)};
        case EventKind::Tag::AllOff: break;
    }
    // Reached by AllOff through its break; the return stands outside the switch so that each path
    // gives a message.
    return {cc, 123, 0};
}

}  // namespace

std::vector<std::uint8_t> to_smf(std::span<const SmfEvent> events) {
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    // Four bytes an event fit a one-byte delta and a full message; longer deltas just make the
    // vector grow.
    track.reserve(track.size() + events.size() * 4 + 4);
    std::uint32_t last_tick = 0;
    // No status byte equals -1, so the first event writes its status in full.
    int running = -1;
    for (const SmfEvent& e : events) {
        // Holding the tick at the last one keeps the unsigned subtraction below from wrapping when
        // events come out of order.
        const std::uint32_t tick = std::max(e.tick, last_tick);
        put_vlq(track, tick - last_tick);
        last_tick = tick;
        const auto m = message(static_cast<std::uint8_t>(e.channel & 0x0F), e.kind);
        // Two note-ons in a row on channel 0 give 0x90, key, velocity and then, after the delta,
        // only key and velocity.
        if (m[0] != running) track.push_back(m[0]);
        running = m[0];
        track.push_back(m[1]);
        track.push_back(m[2]);
    }
    for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);

    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    out.reserve(out.size() + 4 + track.size());
    // Taken after End of Track has been added, since the chunk's length counts those bytes too.
    put_u32(out, static_cast<std::uint32_t>(track.size()));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace rhombel_core::midi
