#pragma once
// The loudness subcommand's body: integrated loudness and true peak of audio files, and
// optionally what levelling each to a target would take.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace rhombel {

// Why the loudness subcommand stopped: `code` 1 for a file that cannot be read or
// measured, `message` then "{path}: {why}"; code 2 when standard output could not be
// written.
struct LoudnessFailure {
    std::uint8_t code = 1;
    std::string message;
};

// Measures each file in order and writes one text line per file to `out` (a second one
// with the levelling trial when `to` is given), or, with `json`, one pretty JSON array
// after the last file. The first file that cannot be read ends the run: the files after it
// are not measured, the lines of the files before it stay, and the JSON array is never
// printed. A file read only in part is measured as far as it goes, with "warning: {path}:
// read only the first {s} s: {why}" on `err` (with `json`, the entry's "warning" without
// the prefix). Caller's thread; holds one file's sound at a time.
[[nodiscard]] std::expected<void, LoudnessFailure> measure_loudness(std::span<const std::filesystem::path> files,
                                                                    std::optional<double> to, bool json,
                                                                    std::ostream& out, std::ostream& err);

// The last component of a path as the text lines show it (rhombel_core::one_line: on one
// line, ill-formed UTF-8 replaced by U+FFFD); empty for a path that ends in "..", a root
// or nothing.
[[nodiscard]] std::string shown_file_name(const std::filesystem::path& path);

}  // namespace rhombel
