#include "rhombel/live/app/midi_ports.hpp"

namespace rhombel::live {

MidiPorts MidiPorts::none() {
    MidiPorts p;
    p.inputs = [] { return std::vector<std::string>{}; };
    p.outputs = [] { return std::vector<std::string>{}; };
    p.open_input = [](std::string_view name) -> rhombel_core::Result<std::string> {
        return rhombel_core::fail("no MIDI input port matching '{}' (this machine has none)", name);
    };
    return p;
}

bool same_port_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace rhombel::live
