#pragma once
// Listing the MIDI output ports and opening one by a name the user typed or kept.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/midiout/port.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::midiout {

// The output ports' names in the port library's order; empty when there are none. Not
// real-time (asks the MIDI system); never fails.
[[nodiscard]] std::vector<std::string> ports();

// Opens the first port whose name equals `wanted` ignoring case, else the first whose
// name contains it (so an empty text takes the first port). Gives the port and its full
// name, or one line: no port matches (naming those there are), or it cannot be opened.
[[nodiscard]] rhombel_core::Result<std::pair<std::unique_ptr<Port>, std::string>> connect(const std::string& wanted);

// The one rule that says which port a name means, for inputs and outputs alike: the first
// port whose name equals `wanted` ignoring case (Unicode lower case), else the first whose
// name equals it ignoring case once both leave out ALSA's client and port numbers (see
// kept_port_name), else the first whose lower-cased name contains the lower-cased text.
// None when nothing matches.
[[nodiscard]] std::optional<std::size_t> pick(const std::vector<std::string>& names, const std::string& wanted);
// The same without the last step: the port that is the one named, for waiting on a port
// that went away (a port whose name merely contains the text is another port).
[[nodiscard]] std::optional<std::size_t> pick_same(const std::vector<std::string>& names, const std::string& wanted);

// The ports' names as a message lists them: each through rhombel_core::one_line (any local
// program can name a port), joined by ", ".
[[nodiscard]] std::string port_list(const std::vector<std::string>& names);

// A port's name as it is kept between runs: without the ALSA sequencer's trailing client
// and port numbers (" 24:0"), which change when a device is plugged in again or the
// machine restarts. Other names are kept as they are.
[[nodiscard]] std::string kept_port_name(std::string_view listed);

}  // namespace rhombel::midiout
