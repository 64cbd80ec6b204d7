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

// Flushes the standard output: 0 when everything written has gone out, else 2 after the
// error line on the standard error stream.
[[nodiscard]] std::uint8_t flush_standard_output();

}  // namespace rhombel
