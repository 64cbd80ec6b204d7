/*
 * Handles each incoming MIDI message and opens the port that delivers them. A message goes one of
 * two ways, chosen under the thru lock: to the thru port when there is one, otherwise into the
 * player's event channel. The velocity table is applied before that choice, so both ways carry the
 * played velocity.
 */
#include "rhombel/player/midi_input.hpp"

#include <array>

#include <fmt/format.h>

#include "rhombel/midiout/connect.hpp"
#include "rhombel/player/parse_midi.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::player {

using rhombel_core::fail;

void MidiInput::operator()(std::span<const std::uint8_t> received) {
    std::array<std::uint8_t, 3> shaped{};
    std::span<const std::uint8_t> message = received;
    // A note-on with velocity 0 means note-off in MIDI, so it skips the table, which could
    // otherwise turn it into a sounding note.
    if (received.size() == 3 && (received[0] & 0xF0) == 0x90 && received[2] != 0) {
        shaped = {received[0], received[1], velocities->apply(received[2])};
        message = shaped;
    }
    {
        std::lock_guard guard(thru->lock);
        if (thru->port) {
            if (thru->pass_input) {
                for (const auto& kind : parse_midi(message)) take->played(clock->now() + ahead, kind);
                (void)thru->port->send_raw(message);
            }
            // With a port set the player gets nothing, even when pass_input is clear and the
            // message goes nowhere.
            return;
        }
    }
    const std::uint64_t stamp = clock->now() + ahead;
    // Must come before the status byte is read below, as an empty message has none.
    if (message.empty()) return;
    const std::uint8_t channel = message[0] & 0x0F;
    for (const auto& kind : parse_midi(message)) {
        // The take and the player get the same stamp, so a recording lines up with what sounded.
        take->played(stamp, kind);
        (void)events.send(TimedEvent{stamp, channel, kind});
    }
}

std::vector<std::string> midi_ports() { return midiout::midi_sources(); }

std::optional<std::size_t> matching_port(const std::vector<std::string>& names, const std::string& wanted) {
    return midiout::pick(names, wanted);
}

rhombel_core::Result<MidiConnection> connect_midi_thru(const std::string& wanted, MidiInput callback) {
    const auto names = midi_ports();
    if (const auto i = matching_port(names, wanted)) {
        auto source = midiout::open_midi_source(
            *i, names[*i], [cb = std::move(callback)](std::span<const std::uint8_t> m) mutable { cb(m); });
        if (!source) return fail("cannot open MIDI input '{}': {}", rhombel_core::one_line(names[*i]), source.error());
        return MidiConnection{std::move(*source), names[*i]};
    }
    if (names.empty())
        return fail("no MIDI input port matching '{}' (this machine has none)", rhombel_core::one_line(wanted));
    return fail("no MIDI input port matching '{}' (there are: {})", rhombel_core::one_line(wanted),
                midiout::port_list(names));
}

}  // namespace rhombel::player
