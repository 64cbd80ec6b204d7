#pragma once
// Checks of option values that several commands share.
#include <CLI/CLI.hpp>

namespace rhombel {

// A UDP port: a whole number from 0 to 65535.
[[nodiscard]] CLI::Validator udp_port_check();

// A loudness target: a finite number of LUFS above the loudness gate, as only such a
// target can be measured and so met.
[[nodiscard]] CLI::Validator loudness_target_check();

}  // namespace rhombel
