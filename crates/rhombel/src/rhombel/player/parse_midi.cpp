/*
 * Picks the kinds of one raw message by the high nibble of its status byte and returns them in a
 * fixed array by value, empty when the message means nothing here.
 */
#include "rhombel/player/parse_midi.hpp"

#include <cstdlib>

namespace rhombel::player {

using rhombel_core::midi::EventKind;

void MidiKinds::push(EventKind kind) noexcept {
    if (size_ == MOST) std::abort();  // no message gives more
    kinds_[size_++] = kind;
}

MidiKinds parse_midi(std::span<const std::uint8_t> message) noexcept {
    MidiKinds out;
    if (message.empty()) return out;
    const std::uint8_t status = message[0];
    // A data byte that is absent reads as 0, so a message of only 0x90 and 60 becomes a note-off
    // of key 60.
    const std::uint8_t d1 = message.size() > 1 ? message[1] : 0;
    const std::uint8_t d2 = message.size() > 2 ? message[2] : 0;
    const bool playable = d1 >= rhombel_core::midi::LOWEST_KEY && d1 <= rhombel_core::midi::HIGHEST_KEY;
    switch (status & 0xF0) {
        case 0x80:
            if (playable) out.push(EventKind::NoteOff(d1));
            break;
        case 0x90:
            if (playable) out.push(d2 != 0 ? EventKind::NoteOn(d1, d2) : EventKind::NoteOff(d1));
            break;
        case 0xB0:
            switch (d1) {
                case 64: out.push(EventKind::Sustain(d2)); break;
                case 66: out.push(EventKind::Sostenuto(d2)); break;
                case 67: out.push(EventKind::Soft(d2)); break;
                case 85: out.push(EventKind::Brushes(d2)); break;
                // The value byte is ignored and only the brushes are reset; the pedals stay as
                // they are.
                case 121: out.push(EventKind::Brushes(0)); break;
                case 120:
                case 123:
                    // This case fills the array to its last place: 88 note-offs and the four kinds
                    // below. Pushing one kind more would abort the program unless MOST grows with
                    // it.
                    for (unsigned k = rhombel_core::midi::LOWEST_KEY; k <= rhombel_core::midi::HIGHEST_KEY; ++k)
                        out.push(EventKind::NoteOff(static_cast<std::uint8_t>(k)));
                    out.push(EventKind::Sustain(0));
                    out.push(EventKind::Sostenuto(0));
                    out.push(EventKind::Soft(0));
                    out.push(EventKind::AllOff());
                    break;
                default: break;
            }
            break;
        default: break;
    }
    return out;
}

}  // namespace rhombel::player
