#pragma once
// The MIDI ports as the application sees them: the present input and output port names,
// opening an input by name with the input callback on it and opening an output by name.
// `system` gives the machine's ports; `none` (for tests) lists nothing and opens nothing.
// Which port a name means is decided by midiout::pick everywhere. GUI thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/midiout/port.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::live {

struct MidiPorts {
    std::function<std::vector<std::string>()> inputs;
    std::function<std::vector<std::string>()> outputs;
    // Opens the first input whose name holds the text (ignoring case) and calls the
    // callback with each of its messages; gives the connection with the port's whole name,
    // or the one-line reason.
    std::function<rhombel_core::Result<player::MidiConnection>(std::string_view, player::MidiInput)> open_input;
    // Opens the output the text names; gives the port with its whole name, or the one-line reason.
    std::function<rhombel_core::Result<std::pair<std::unique_ptr<midiout::Port>, std::string>>(std::string_view)>
        open_output;

    // No MIDI: empty lists, every input refused.
    [[nodiscard]] static MidiPorts none();
    // The machine's MIDI ports, through the MIDI library.
    [[nodiscard]] static MidiPorts system();
};

// Whether `names` holds the port `name` is, by the whole-name steps of midiout::pick (equal
// ignoring case, also once ALSA's client:port numbers are left out): a port whose name
// merely contains it is another port.
[[nodiscard]] bool holds_port(const std::vector<std::string>& names, const std::string& name);

// Writes "MIDI out {port}: {reason}" to the error stream and gives the status line's
// text for a MIDI out port that cannot be opened.
std::string cannot_send(std::string_view port, std::string_view reason);

// The status line's text for a kept MIDI out port that is not there: "The MIDI port
// “{port}” isn't connected. Choose another."
[[nodiscard]] std::string port_not_connected(std::string_view port);

}  // namespace rhombel::live
