#pragma once
// The live MIDI input: the callback the input port calls for every message, the thru
// port it may forward to instead of the kit, and opening the input port by name.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel/keytake/key_take.hpp"
#include "rhombel/midiout/thru_port.hpp"
#include "rhombel/player/base/channel.hpp"
#include "rhombel/player/base/sample_clock.hpp"
#include "rhombel/player/base/timed_event.hpp"
#include "rhombel/player/base/velocity_table.hpp"
#include "rhombel/midiout/midi_ports.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::player {

using midiout::ThruPort;

// The input callback and the records it shares.
class MidiInput {
public:
    MidiInput(Sender<TimedEvent> events, std::shared_ptr<VelocityTable> velocities, std::shared_ptr<ThruPort> thru,
              std::shared_ptr<keytake::KeyTake> take, std::shared_ptr<SampleClock> clock, std::uint64_t ahead)
        : events(std::move(events)),
          velocities(std::move(velocities)),
          thru(std::move(thru)),
          take(std::move(take)),
          clock(std::move(clock)),
          ahead(ahead) {}

    // One message from the port: a note-on's velocity through the table, then either out
    // through thru (recorded into a running key take) or, with no thru port, into the
    // player stamped now + ahead and recorded. The library's input thread. Takes the thru
    // lock, which its other holders keep only to swap the port or send one message, and
    // sends through the port under it (I/O to the MIDI system); takes the key take's lock
    // for each append. No lock the render path holds; allocates nothing but a growing
    // key take's list.
    void operator()(std::span<const std::uint8_t> message);

    Sender<TimedEvent> events;
    std::shared_ptr<VelocityTable> velocities;
    std::shared_ptr<ThruPort> thru;
    std::shared_ptr<keytake::KeyTake> take;
    std::shared_ptr<SampleClock> clock;
    std::uint64_t ahead;
};

// The input ports' names in the port library's order; empty when there are none. Not
// real-time; never fails.
[[nodiscard]] std::vector<std::string> midi_ports();

// The port of `names` that `wanted` means, by the ports' one matching rule (midiout::pick:
// equal ignoring case first, then the first whose lower-cased name contains it); none when
// no name does. An empty text matches the first name.
[[nodiscard]] std::optional<std::size_t> matching_port(const std::vector<std::string>& names,
                                                       const std::string& wanted);

// An open MIDI input: the connection (closed when dropped) and the port's full name.
struct MidiConnection {
    std::unique_ptr<midiout::MidiSource> source;
    std::string name;
};

// Opens the input port `wanted` names by the ports' one matching rule (midiout::pick:
// equal ignoring case first, then containing) and installs `callback` on it. The error is
// one line from the port library, or names the ports there are when none matches.
[[nodiscard]] rhombel_core::Result<MidiConnection> connect_midi_thru(const std::string& wanted, MidiInput callback);

}  // namespace rhombel::player
