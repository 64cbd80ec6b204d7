#pragma once
// Reading the command-line tool's command line: the tool's definition, help, version
// and parse errors. Main thread.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rhombel/cli/command.hpp"
#include "rhombel/product/version.hpp"

namespace rhombel {

// The top-level command-line record: the one subcommand given.
struct Cli {
    Command command;
};

// How reading a command line ended when it gave no command: what to print on the
// standard output and error streams, and the exit code.
struct CliExit {
    int code = 0;
    std::string out;
    std::string err;
};

// Parses `args` (the program's path first, then its arguments) against the tool's
// definition. Gives the command, or the exit for help (stdout, 0), version (stdout, 0),
// an empty command line (the help on stderr, 2) and every parse error ("error: ..."
// with a usage line and a hint, on stderr, 2). Reads the current product record.
[[nodiscard]] std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args);

}  // namespace rhombel
