#pragma once
// Our WAV reader: RIFF/WAVE files with integer, IEEE float or extensible sample formats.
#include <cstdint>
#include <span>

#include "rhombel_core/audio/decoded.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::audio {

// Decodes a WAV file's bytes to stereo (see `stereo`). Integer samples of 8 (unsigned),
// 16, 24 (in 3 or 4 bytes) and 32 bits are scaled by 2^-(bits - 1) (an extensible file's
// fewer valid bits sit at the top of these containers); 32-bit floats are kept as they
// are; any other layout is refused as not supported. Reading stops at the header's sample
// count; a file that ends before it gives the samples it holds whole, with `stopped`
// saying where the file ended. A header that cannot be read fails with "Ill-formed WAVE file:
// {reason}" or, when it is cut short, "Failed to read enough bytes."; samples of another
// kind (compressed ones, 64-bit floats) with "not supported: {what they are}". Any thread; memory in proportion to the bytes, never
// to the lengths the header states.
[[nodiscard]] Result<Decoded> wav(std::span<const std::uint8_t> bytes);

}  // namespace rhombel_core::audio
