/*
 * Turns a MIDI file into a list of timed 3-byte messages ready for a port. Loading reads the
 * bytes, parses them and hands the parsed events to the conversion, which keeps their order and
 * count. A failed read or parse returns an error before a song is built.
 */
#include "rhombel/midiout/song.hpp"

#include <algorithm>

#include "rhombel/files/midi_file.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::midiout {

namespace {

using rhombel_core::midi::EventKind;

Message message_of(std::uint8_t channel, EventKind k) {
    const auto n = static_cast<std::uint8_t>(channel & 0x0F);
    auto control = [n](std::uint8_t controller, std::uint8_t value) {
        return Message{static_cast<std::uint8_t>(0xB0 | n), controller, value};
    };
    switch (k.tag) {
        case EventKind::Tag::NoteOn:
            // Velocity 0 would be taken as a note-off, so it is raised to 1; a value above 127
            // would set the bit that marks a status byte.
            return {static_cast<std::uint8_t>(0x90 | n), k.a, std::clamp<std::uint8_t>(k.b, 1, 127)};
        case EventKind::Tag::NoteOff: return {static_cast<std::uint8_t>(0x80 | n), k.a, 0};
        case EventKind::Tag::Sustain: return control(64, k.a);
        case EventKind::Tag::Sostenuto: return control(66, k.a);
        case EventKind::Tag::Soft: return control(67, k.a);
        case EventKind::Tag::Brushes: return control(85, k.a);
        case EventKind::Tag::AllOff: return control(123, 0);
    }
    // Reached just by a tag value outside the cases above.
    return control(123, 0);
}

}  // namespace

Song Song::of(std::span<const rhombel_core::midi::Timed> events) {
    Song song;
    song.reserve(events.size());
    for (const auto& e : events) song.push_back({e.time, message_of(e.channel, e.kind)});
    return song;
}

rhombel_core::Result<Song> Song::load(const std::string& path) {
    auto bytes = read_midi_file(path, rhombel_core::Takes::anything);
    if (!bytes) return rhombel_core::fail("{}: {}", rhombel_core::one_line(path), bytes.error());
    auto parsed = parse_midi(*bytes);
    if (!parsed) return rhombel_core::fail_text(parsed.error());
    return of(parsed->events);
}

}  // namespace rhombel::midiout
