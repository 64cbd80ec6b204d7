#pragma once
// The MIDI ports as the application sees them: the present input and output port names
// and opening an input by name. The live program's MIDI support fills these; until then
// the lists are empty and nothing can be opened. GUI thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::live {

struct MidiPorts {
    std::function<std::vector<std::string>()> inputs;
    std::function<std::vector<std::string>()> outputs;
    // Opens the first input whose name holds the text (ignoring case); gives the port's
    // whole name, or the one-line reason.
    std::function<rhombel_core::Result<std::string>(std::string_view)> open_input;

    // No MIDI: empty lists, every input refused.
    [[nodiscard]] static MidiPorts none();
};

// The two names are equal with ASCII letters folded to one case; other bytes must match.
[[nodiscard]] bool same_port_name(std::string_view a, std::string_view b) noexcept;

}  // namespace rhombel::live
