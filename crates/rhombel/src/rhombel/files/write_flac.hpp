#pragma once
// The FLAC writer of finished renders.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "rhombel/files/destination.hpp"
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
[[nodiscard]] rhombel_core::Status write_flac(const FileAt& path, const rhombel_core::render::Rendered& render,
                                              unsigned bits = 24);

// The same for `frames` frames at `rate` Hz taken from `read` as they are encoded, so that
// the sound need not be held (but for a device or a pipe); an error of `read` is returned
// as it is.
[[nodiscard]] rhombel_core::Status write_flac(const FileAt& path, std::uint64_t frames, std::uint32_t rate,
                                              const FrameReader& read, unsigned bits = 24);

// Hands out the next frames of a sound as they become ready: fills the front of `left` and
// `right` (of equal length) and returns how many it filled, 0 once the sound has ended; it
// may block until frames come. An error is returned as it is.
using FramePuller = std::function<rhombel_core::Result<std::size_t>(std::span<float> left, std::span<float> right)>;

// The same for the frames `pull` gives until it gives none, encoded as they come, so that
// the encoder can run beside whatever makes the sound; the file's bytes are those of the
// frames written whole. Blocks while `pull` does.
[[nodiscard]] rhombel_core::Status write_flac_pulled(const FileAt& path, std::uint32_t rate, const FramePuller& pull,
                                                     unsigned bits = 24);

}  // namespace rhombel
