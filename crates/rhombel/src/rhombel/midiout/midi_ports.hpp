#pragma once
// MIDI ports through RtMidi: the ALSA sequencer where it can be opened, JACK otherwise.
// The library's exceptions stop here and its messages never reach the program's error
// stream; failures come back as one line of its own text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rhombel/midiout/port.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::midiout {

// Which MIDI system the ports are on: "ALSA" or "JACK", decided once per process.
[[nodiscard]] const char* midi_system();

// The ports messages can be read from, and the ports messages can be sent to, in the
// library's order; empty when there are none or the MIDI system is not running. Any
// thread but not real-time (makes a client); never fails.
[[nodiscard]] std::vector<std::string> midi_sources();
[[nodiscard]] std::vector<std::string> midi_destinations();

// Opens destination `index`, which must still be called `name`; the port is connected
// on return. The error is the library's text ("invalid port" when the port is gone).
[[nodiscard]] rhombel_core::Result<std::unique_ptr<midiout::Port>> open_midi_destination(std::size_t index,
                                                                                         const std::string& name);

// An open MIDI input; dropping it disconnects and ends the calls.
class MidiSource {
public:
    virtual ~MidiSource() = default;
};

// Called with each message on the library's input thread.
using OnMessage = std::function<void(std::span<const std::uint8_t>)>;

// Opens source `index` (which must still be called `name`) and calls `on_message` for
// every message it sends, system exclusive and timing included.
[[nodiscard]] rhombel_core::Result<std::unique_ptr<MidiSource>> open_midi_source(std::size_t index,
                                                                                 const std::string& name,
                                                                                 OnMessage on_message);

// Unicode lower case of a UTF-8 text, for port-name matching.
[[nodiscard]] std::string lower_name(const std::string& text);

}  // namespace rhombel::midiout
