#pragma once
// The FLAC writer of finished renders.
#include <filesystem>

#include "rhombel/files/format.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// Stores a finished render as a 24-bit (or, with `bits` 16, 16-bit) stereo FLAC file at
// `path`: as many frames as the shorter channel holds, samples clamped to -1..1 and
// scaled by 8388607 (32767 at 16 bits; NaN becomes 0),
// fixed blocks of 4096 frames, STREAMINFO with the total samples and the MD5 of the audio.
// Rates above 96000 Hz are refused. The stream is encoded straight into a temporary file
// beside `path` that replaces it when whole (`write_file_by`), so a failure never harms an
// existing file and leaves no temporary; the folder must exist already. A device or a pipe
// at `path` gets the stream built whole in memory. Errors: "FLAC encoding failed: {reason}",
// or the operating system's text of the failed file step. Any thread except a real-time
// one; allocates a working buffer (and, for a device or a pipe, the encoded size).
[[nodiscard]] rhombel_core::Status write_flac(const std::filesystem::path& path,
                                              const rhombel_core::render::Rendered& render, unsigned bits = 24);

// The same for `frames` frames at `rate` Hz taken from `read` as they are encoded, so that
// the sound need not be held (but for a device or a pipe); an error of `read` is returned
// as it is.
[[nodiscard]] rhombel_core::Status write_flac(const std::filesystem::path& path, std::uint64_t frames,
                                              std::uint32_t rate, const FrameReader& read, unsigned bits = 24);

}  // namespace rhombel
