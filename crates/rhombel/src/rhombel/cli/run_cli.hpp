#pragma once
// Running the command-line tool's subcommand and turning its end into the exit code.
#include <cstdint>

#include "rhombel/cli/command.hpp"

namespace rhombel {

// Runs the subcommand to its end on the calling (main) thread. A failure prints
// "error: {message}" on the standard error stream and gives the subcommand's code (the
// render job's own code; 2 for the subcommands this build does not have). 0 otherwise.
// What the subcommand wrote on the standard output must all arrive: when it cannot (a
// full disk, /dev/full), the run ends with "error: cannot write to standard output:
// {reason}" and 2, whatever the subcommand gave.
[[nodiscard]] std::uint8_t run_cli(Command command);

}  // namespace rhombel
