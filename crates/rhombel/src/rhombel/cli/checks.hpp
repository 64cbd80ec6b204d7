#pragma once
// Checks of option values that several commands share.
#include <CLI/CLI.hpp>

namespace rhombel {

// A path to write to (or to make something of) that is not the empty text, which names
// no file: refused with "an empty path".
[[nodiscard]] CLI::Validator not_empty_path();

// A UDP port: a whole number from 0 to 65535.
[[nodiscard]] CLI::Validator udp_port_check();

// A loudness target: a finite number of LUFS above the loudness gate, as only such a
// target can be measured and so met.
[[nodiscard]] CLI::Validator loudness_target_check();

}  // namespace rhombel
