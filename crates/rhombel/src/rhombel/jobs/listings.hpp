#pragma once
// The tool's three listings: the presets a user can name, the sound parameters and the
// Space choices, as aligned text or as one pretty JSON array. They build no engine and
// read only built-in tables.
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The presets: the default preset (named as the current product record names it) and
// the built-in list as text; with `json`, one object "default" with every parameter's
// value. Main thread (the built-in list is made on first use); allocates the text.
[[nodiscard]] std::string presets_listing(bool json);

// The 44 parameters with default and range as text; with `json`, each with its label,
// panel, hint, range, default and the session player's value and curve. Fails only when
// the session player's parameters cannot be made (its message). Any thread.
[[nodiscard]] rhombel_core::Result<std::string> params_listing(bool json);

// The Space list and its twelve choices as text; with `json`, with the seven knob
// values each choice sets. Any thread.
[[nodiscard]] std::string selections_listing(bool json);

}  // namespace rhombel
