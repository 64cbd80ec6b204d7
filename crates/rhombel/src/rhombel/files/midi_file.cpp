/*
 * Reads a MIDI file's bytes under one size bound, and separately hands such bytes to the core
 * parser, viewed as unsigned without a copy.
 */
#include "rhombel/files/midi_file.hpp"

#include <span>

#include "rhombel/files/read_whole.hpp"

namespace rhombel {

rhombel_core::Result<std::string> read_midi_file(const std::string& path, rhombel_core::Takes takes) {
    return read_whole(path, MIDI_FILE_BYTES, "MThd", takes);
}

rhombel_core::Result<rhombel_core::midi::Parsed> parse_midi(std::string_view bytes, std::optional<std::uint8_t> keep) {
    return rhombel_core::midi::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                     keep);
}

}  // namespace rhombel
