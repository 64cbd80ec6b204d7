#pragma once
// Standard MIDI files read from disk: one size bound and one reader for every part of the
// program that takes a song.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/open_whole.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// The largest MIDI file read, bytes (256 MiB): far beyond any song, small enough to hold.
inline constexpr std::size_t MIDI_FILE_BYTES = std::size_t{256} << 20;

// The file's bytes (read_whole with MIDI_FILE_BYTES): the system's reason when it cannot
// be read, "the file is larger than 256 MiB" past the bound. A file that does not start
// with "MThd" is read no further than those four bytes, for the parser to refuse.
// `takes` says whether a pipe or device is read (the command line's inputs) or refused.
// Blocks on the file system; any thread.
[[nodiscard]] rhombel_core::Result<std::string> read_midi_file(const std::string& path,
                                                               rhombel_core::Takes takes = rhombel_core::Takes::files);

// The events of a MIDI file's bytes (rhombel_core::midi::parse: "invalid MIDI file: {}"),
// only those of channel `keep` (0..15) when given. Any thread.
[[nodiscard]] rhombel_core::Result<rhombel_core::midi::Parsed> parse_midi(std::string_view bytes,
                                                                          std::optional<std::uint8_t> keep = {});

}  // namespace rhombel
