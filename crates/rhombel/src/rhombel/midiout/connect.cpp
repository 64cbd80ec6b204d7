#include "rhombel/midiout/connect.hpp"

#include <fmt/format.h>

#include "rhombel/sys/linux/midi_ports.hpp"

namespace rhombel::midiout {

using rhombel_core::fail;

std::vector<std::string> ports() { return sys::linux::midi_destinations(); }

std::optional<std::size_t> pick(const std::vector<std::string>& names, const std::string& wanted) {
    const std::string w = sys::linux::lower_name(wanted);
    std::vector<std::string> lower;
    lower.reserve(names.size());
    for (const auto& n : names) lower.push_back(sys::linux::lower_name(n));
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (lower[i] == w) return i;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (lower[i].find(w) != std::string::npos) return i;
    return std::nullopt;
}

rhombel_core::Result<std::pair<std::unique_ptr<Port>, std::string>> connect(const std::string& wanted) {
    const auto names = ports();
    const auto at = pick(names, wanted);
    if (!at) {
        const auto now = ports();
        if (now.empty()) return fail("no MIDI output port matching '{}' (this machine has none)", wanted);
        return fail("no MIDI output port matching '{}' (there are: {})", wanted, fmt::join(now, ", "));
    }
    auto port = sys::linux::open_midi_destination(*at, names[*at]);
    if (!port) return fail("cannot open MIDI output '{}': {}", names[*at], port.error());
    return std::make_pair(std::move(*port), names[*at]);
}

}  // namespace rhombel::midiout
