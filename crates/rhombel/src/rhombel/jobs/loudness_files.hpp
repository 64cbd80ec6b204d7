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
// after the last file. Stops at the first file that cannot be read with the reader's
// message, which already begins with the path; lines written before stay written, the
// JSON array is then not written at all. Caller's thread; holds one file's sound at a
// time.
[[nodiscard]] rhombel_core::Status measure_loudness(std::span<const std::filesystem::path> files,
                                                    std::optional<double> to, bool json, std::ostream& out);

// The last component of a path as the text lines show it (ill-formed UTF-8 replaced by
// U+FFFD); empty for a path that ends in "..", a root or nothing.
[[nodiscard]] std::string shown_file_name(const std::filesystem::path& path);

}  // namespace rhombel
