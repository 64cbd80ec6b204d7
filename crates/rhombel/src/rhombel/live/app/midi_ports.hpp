#pragma once
// The MIDI ports as the application sees them: the present input and output port names
// and opening an input by name with the input callback on it. `system` gives the
// machine's ports; `none` (for tests) lists nothing and opens nothing. GUI thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

    // No MIDI: empty lists, every input refused.
    [[nodiscard]] static MidiPorts none();
    // The machine's MIDI ports, through the MIDI library.
    [[nodiscard]] static MidiPorts system();
};

// The two names are equal with ASCII letters folded to one case; other bytes must match.
[[nodiscard]] bool same_port_name(std::string_view a, std::string_view b) noexcept;

}  // namespace rhombel::live
