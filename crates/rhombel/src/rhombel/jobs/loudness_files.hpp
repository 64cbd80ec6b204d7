#pragma once
// The loudness subcommand's body: integrated loudness and true peak of audio files, and
// optionally what levelling each to a target would take.
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel {

// Measures each file in order and writes one text line per file to `out` (a second one
// with the levelling trial when `to` is given), or, with `json`, one pretty JSON array
// after the last file. A file that cannot be read is reported in its place: its reader's
// message, which already begins with the path, as "error: {message}" on `err` (and, with
// `json`, as the entry's "error"); the files after it are still measured. A file read
// only in part is measured as far as it goes, with "warning: {path}: read only the first
// {s} s: {why}" on `err` (with `json`, the entry's "warning" without the prefix). Returns
// how many files could not be measured, or the system's text when `out` could not be
// written. Caller's thread; holds one file's sound at a time.
[[nodiscard]] rhombel_core::Result<std::size_t> measure_loudness(std::span<const std::filesystem::path> files,
                                                                 std::optional<double> to, bool json, std::ostream& out,
                                                                 std::ostream& err);

// The last component of a path as the text lines show it (ill-formed UTF-8 replaced by
// U+FFFD); empty for a path that ends in "..", a root or nothing.
[[nodiscard]] std::string shown_file_name(const std::filesystem::path& path);

}  // namespace rhombel
