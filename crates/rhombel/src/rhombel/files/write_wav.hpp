#pragma once
// The WAV files of the command-line render: two channels, 32-bit float, 24-bit or
// 16-bit samples, written whole.
#include <filesystem>
#include <string>

#include "rhombel/cli/render_args.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// The whole file: a 44-byte plain PCM header for s16, a 68-byte extensible header
// (channel mask 3, PCM or IEEE-float sub-format) for s24 and f32; then as many frames as
// the shorter channel holds, left before right. f32 keeps the samples as they are;
// s24 and s16 clamp to -1..1, scale by 8388607 or 32767, round half away from zero
// (NaN gives 0) and store little-endian. Fails when the data would not fit the format's
// 32-bit sizes. Allocates the whole file.
[[nodiscard]] rhombel_core::Result<std::string> wav_bytes(const rhombel_core::render::Rendered& render, Format format);

// Writes wav_bytes to `path` whole (an old file there stays as it was on failure).
[[nodiscard]] rhombel_core::Status write_wav(const std::filesystem::path& path,
                                             const rhombel_core::render::Rendered& render, Format format);

}  // namespace rhombel
