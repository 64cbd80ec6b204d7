#pragma once
// The standard output as the command-line tool's subcommands write it: a write that fails
// is kept, so the run can end with its error instead of losing output silently.
#include <cstdint>
#include <string_view>

namespace rhombel {

// Writes `text` on the standard output and flushes it, keeping the system's error of a
// write that fails for flush_standard_output; after a failure nothing more is written.
// The main thread.
void put_standard_output(std::string_view text);

// The program's last word on the standard output: flushes and closes it, as a program that
// must know whether its output arrived does (a close can fail where a write seemed to
// succeed). 0 when everything written has gone out, else 2 after the line "error: cannot
// write to standard output: {reason}" on the standard error stream. Nothing may be written
// on the standard output after it. The main thread.
[[nodiscard]] std::uint8_t flush_standard_output();

}  // namespace rhombel
