#pragma once
// Checks of option values that several commands share.
#include <CLI/CLI.hpp>

namespace rhombel {

// A UDP port: a whole number from 0 to 65535.
[[nodiscard]] CLI::Validator udp_port_check();

}  // namespace rhombel
