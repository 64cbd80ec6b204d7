#include "rhombel/live/app/midi_ports.hpp"

#include "rhombel/midiout/connect.hpp"

namespace rhombel::live {

MidiPorts MidiPorts::none() {
    MidiPorts p;
    p.inputs = [] { return std::vector<std::string>{}; };
    p.outputs = [] { return std::vector<std::string>{}; };
    p.open_input = [](std::string_view name, player::MidiInput) -> rhombel_core::Result<player::MidiConnection> {
        return rhombel_core::fail("no MIDI input port matching '{}' (this machine has none)", name);
    };
    return p;
}

MidiPorts MidiPorts::system() {
    MidiPorts p;
    p.inputs = [] { return player::midi_ports(); };
    p.outputs = [] { return midiout::ports(); };
    p.open_input = [](std::string_view name, player::MidiInput callback) {
        return player::connect_midi_thru(std::string(name), std::move(callback));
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
