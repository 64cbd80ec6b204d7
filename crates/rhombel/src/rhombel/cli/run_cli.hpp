#pragma once
// Running the command-line tool's subcommand and turning its end into the exit code.
#include <cstdint>

#include "rhombel/cli/command.hpp"

namespace rhombel {

// Runs the subcommand to its end on the calling (main) thread. A failure prints
// "error: {message}" on the standard error stream and gives the subcommand's code (the
// render job's own code; 2 for the subcommands this build does not have). 0 otherwise.
[[nodiscard]] std::uint8_t run_cli(Command command);

}  // namespace rhombel
