/*
 * Supplies the application's access to MIDI ports as a set of four functions, two that list names
 * and two that open a port by name. One set reaches the system's ports; the other behaves like a
 * machine that has none, so callers need no special case for it.
 */
#include "rhombel/live/app/midi_ports.hpp"

#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/midi_ports.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {

MidiPorts MidiPorts::none() {
    MidiPorts p;
    p.inputs = [] { return std::vector<std::string>{}; };
    p.outputs = [] { return std::vector<std::string>{}; };
    // Opening fails with a message instead of leaving the function empty, since calling an empty
    // std::function throws.
    p.open_input = [](std::string_view name, const player::MidiInput&) -> rhombel_core::Result<player::MidiConnection> {
        return rhombel_core::fail("no MIDI input port matching '{}' (this machine has none)",
                                  rhombel_core::one_line(name));
    };
    p.open_output =
        [](std::string_view name) -> rhombel_core::Result<std::pair<std::unique_ptr<midiout::Port>, std::string>> {
        return rhombel_core::fail("no MIDI output port matching '{}' (this machine has none)",
                                  rhombel_core::one_line(name));
    };
    return p;
}

MidiPorts MidiPorts::system() {
    MidiPorts p;
    // The application lists the ports each second while it listens or sends: the listing
    // is kept for as long as these lists are.
    auto kept = std::make_shared<midiout::KeptListing>();
    // `kept` is captured only to be held: without it the listing would end when system() returns.
    p.inputs = [kept] { return player::midi_ports(); };
    p.outputs = [kept] { return midiout::ports(); };
    p.open_input = [](std::string_view name, player::MidiInput callback) {
        return player::connect_midi_thru(std::string(name), std::move(callback));
    };
    p.open_output = [](std::string_view name) { return midiout::connect(std::string(name)); };
    return p;
}

// Uses the matching rule of pick_same, not plain equality.
bool holds_port(const std::vector<std::string>& names, const std::string& name) {
    return midiout::pick_same(names, name).has_value();
}

}  // namespace rhombel::live
