#pragma once
// Listing the MIDI output ports and opening one by a name the user typed or kept.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

// The index of the port `wanted` picks among `names` (equality ignoring case first, then
// containment), or none.
[[nodiscard]] std::optional<std::size_t> pick(const std::vector<std::string>& names, const std::string& wanted);

}  // namespace rhombel::midiout
