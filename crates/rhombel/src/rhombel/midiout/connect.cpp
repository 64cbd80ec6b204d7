/*
 * Finds the port a name means in a current listing and opens it. Both public picks run the same
 * search over lower-cased names and differ only in whether a partial match may count. Opening
 * lists the ports, picks an index and passes it on with the name found there, because an index
 * means something only for the listing it came from.
 */
#include "rhombel/midiout/connect.hpp"

#include <fmt/format.h>

#include "rhombel/midiout/midi_ports.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::midiout {

using rhombel_core::fail;

std::vector<std::string> ports() { return midiout::midi_destinations(); }

namespace {

std::optional<std::size_t> pick_by(const std::vector<std::string>& names, const std::string& wanted, bool containing) {
    const std::string w = midiout::lower_name(wanted);
    std::vector<std::string> lower;
    lower.reserve(names.size());
    for (const auto& n : names) lower.push_back(midiout::lower_name(n));
    // Each pass covers the whole list before a looser one starts, so an exact match late in the
    // list beats a partial match at index 0.
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (lower[i] == w) return i;
    // A wanted "Synth:Out 24:0" finds a listed "Synth:Out 28:0" here, as both reduce to
    // "synth:out".
    const std::string w_kept = midiout::lower_name(kept_port_name(wanted));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (midiout::lower_name(kept_port_name(names[i])) == w_kept) return i;
    if (containing)
        for (std::size_t i = 0; i < lower.size(); ++i)
            if (lower[i].find(w) != std::string::npos) return i;
    return std::nullopt;
}

bool digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

}  // namespace

std::optional<std::size_t> pick(const std::vector<std::string>& names, const std::string& wanted) {
    return pick_by(names, wanted, true);
}

std::optional<std::size_t> pick_same(const std::vector<std::string>& names, const std::string& wanted) {
    return pick_by(names, wanted, false);
}

std::string port_list(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += rhombel_core::one_line(name);
    }
    return out;
}

std::string kept_port_name(std::string_view listed) {
    // "client:port client-number:port-number", as the ALSA sequencer's ports are listed.
    const std::size_t space = listed.rfind(' ');
    if (space == std::string_view::npos || space == 0) return std::string(listed);
    const std::string_view tail = listed.substr(space + 1);
    const std::size_t colon = tail.find(':');
    // For "Synth:Out 24:0" the tail is "24:0", with digits on both sides of its colon, so
    // "Synth:Out" remains. A tail such as "1:2a" or "24:" leaves the name whole.
    if (colon == std::string_view::npos || !digits(tail.substr(0, colon)) || !digits(tail.substr(colon + 1)))
        return std::string(listed);
    std::string_view head = listed.substr(0, space);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    return head.empty() ? std::string(listed) : std::string(head);
}

rhombel_core::Result<std::pair<std::unique_ptr<Port>, std::string>> connect(const std::string& wanted) {
    const auto names = ports();
    const auto at = pick(names, wanted);
    if (!at) {
        // Listed afresh, so the message tells what is there now, which may differ from the names
        // searched.
        const auto now = ports();
        if (now.empty())
            return fail("no MIDI output port matching '{}' (this machine has none)", rhombel_core::one_line(wanted));
        return fail("no MIDI output port matching '{}' (there are: {})", rhombel_core::one_line(wanted),
                    port_list(now));
    }
    auto port = midiout::open_midi_destination(*at, names[*at]);
    if (!port) return fail("cannot open MIDI output '{}': {}", rhombel_core::one_line(names[*at]), port.error());
    return std::make_pair(std::move(*port), names[*at]);
}

}  // namespace rhombel::midiout
