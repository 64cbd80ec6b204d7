#include "rhombel/player/parse_midi.hpp"

namespace rhombel::player {

using rhombel_core::midi::EventKind;

std::vector<EventKind> parse_midi(std::span<const std::uint8_t> message) {
    if (message.empty()) return {};
    const std::uint8_t status = message[0];
    const std::uint8_t d1 = message.size() > 1 ? message[1] : 0;
    const std::uint8_t d2 = message.size() > 2 ? message[2] : 0;
    const bool playable = d1 >= rhombel_core::midi::LOWEST_KEY && d1 <= rhombel_core::midi::HIGHEST_KEY;
    switch (status & 0xF0) {
        case 0x80:
            if (playable) return {EventKind::NoteOff(d1)};
            return {};
        case 0x90:
            if (!playable) return {};
            if (d2 != 0) return {EventKind::NoteOn(d1, d2)};
            return {EventKind::NoteOff(d1)};
        case 0xB0:
            switch (d1) {
                case 64: return {EventKind::Sustain(d2)};
                case 66: return {EventKind::Sostenuto(d2)};
                case 67: return {EventKind::Soft(d2)};
                case 85: return {EventKind::Brushes(d2)};
                case 121: return {EventKind::Brushes(0)};
                case 120:
                case 123: {
                    std::vector<EventKind> out;
                    out.reserve(92);
                    for (unsigned k = rhombel_core::midi::LOWEST_KEY; k <= rhombel_core::midi::HIGHEST_KEY; ++k)
                        out.push_back(EventKind::NoteOff(static_cast<std::uint8_t>(k)));
                    out.push_back(EventKind::Sustain(0));
                    out.push_back(EventKind::Sostenuto(0));
                    out.push_back(EventKind::Soft(0));
                    out.push_back(EventKind::AllOff());
                    return out;
                }
                default: return {};
            }
        default: return {};
    }
}

}  // namespace rhombel::player
