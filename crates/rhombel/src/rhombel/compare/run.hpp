#pragma once
// The compare subcommand: list the pieces, or compare them by ear on the terminal.
#include <string>

#include "rhombel/compare/compare_args.hpp"
#include "rhombel/compare/load.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::compare {

// Runs the subcommand with `args`: with --list prints the pieces with their lengths and
// gains on the standard output; otherwise plays the first piece through the shared
// output and runs the full-screen compare screen until the listener quits. The error is
// one line. Main thread; blocks for the whole run.
[[nodiscard]] rhombel_core::Status run(CompareArgs args);

// The --list lines of one loaded piece: "{name}  ({length})", then one line per version.
[[nodiscard]] std::string list_lines(const Set& set, const LoadedPiece& loaded, double rate);

}  // namespace rhombel::compare
