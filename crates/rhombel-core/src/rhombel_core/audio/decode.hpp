#pragma once
// Reading a FLAC or WAV file whole, whatever its name says.
#include <filesystem>

#include "rhombel_core/audio/decoded.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::audio {

// Reads the file at `path` into memory and decodes it as FLAC ("fLaC" first) or WAV
// ("RIFF" first) to stereo at the file's own rate. A stream whose only fault is a
// STREAMINFO minimum block size unlike its maximum is read a second time with the
// minimum set to the maximum (in memory). Every failure is one line beginning with the
// path as given: "{path}: {reason}", the reason being the system's error text, "a pipe,
// not a regular file" (or a device, a socket: only regular files are read), "neither a
// FLAC nor a WAV file", "the file is larger than 4 GiB, the most a WAV file can be", or
// the decoder's text. A file read only in part
// says why in `stopped`. Caller's thread; blocks on the disk;
// memory in proportion to the file and its sound.
[[nodiscard]] Result<Decoded> decode(const std::filesystem::path& path);

}  // namespace rhombel_core::audio
