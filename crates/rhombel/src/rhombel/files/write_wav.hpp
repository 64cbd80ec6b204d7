#pragma once
// WAV files, built whole in memory by one RIFF WAVE writer: the render's stereo files
// and the room's float files of any number of channels.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/format.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// The header of riff_wave's file (44 or 68 bytes) whose RIFF size also counts `after`
// bytes of chunks that follow the samples. Fails as riff_wave does. Any thread.
[[nodiscard]] rhombel_core::Result<std::string> wave_header(std::size_t channels, std::uint64_t frames,
                                                            std::uint32_t rate, Format format, std::uint32_t after = 0);

// Writes a whole RIFF WAVE file into `fd`: wave_header, the frames as riff_wave has them
// (a few kilobytes at a time, never the whole file in memory), then `after`, chunks that
// follow the samples. The size check's text, or the system's text of a failed write.
// Any thread; blocks on the disk.
[[nodiscard]] rhombel_core::Status stream_wave(int fd, std::span<const std::vector<float>* const> channels,
                                               std::uint64_t frames, std::uint32_t rate, Format format,
                                               std::string_view after = {});

// The same for a stereo sound of `frames` frames taken from `read` as they are written, so
// that it need not be held; an error of `read` is returned as it is.
[[nodiscard]] rhombel_core::Status stream_wave(int fd, std::uint64_t frames, std::uint32_t rate, Format format,
                                               const FrameReader& read, std::string_view after = {});

// The bytes of a RIFF WAVE file of `frames` frames at `rate` Hz, each frame the channels'
// samples in order; a channel shorter than `frames` gives 0.0 after its end. Header: a
// 44-byte plain PCM one for s16; a 68-byte extensible one for s24 and f32 (valid bits
// equal to the depth, the lowest channel-mask bits, PCM or IEEE-float sub-format). f32
// keeps the samples as they are; s24 and s16 clamp to -1..1, scale by 8388607 or 32767,
// round half away from zero (NaN gives 0) and store little-endian. Fails when the data or
// the bytes per second would not fit the header's 32-bit fields. Any thread; allocates
// the whole file.
[[nodiscard]] rhombel_core::Result<std::string> riff_wave(std::span<const std::vector<float>* const> channels,
                                                          std::size_t frames, std::uint32_t rate, Format format);

// Whether `frames` frames of `channels` channels at `rate` Hz (and `after` bytes of
// chunks after them) fit riff_wave's 32-bit fields; fails with riff_wave's own text when
// they do not. For checking before the sound is made.
[[nodiscard]] rhombel_core::Status wav_fits(std::uint64_t frames, std::size_t channels, std::uint32_t rate,
                                            Format format, std::uint32_t after = 0);

// The render's stereo file: as many frames as the shorter channel holds, left before right.
[[nodiscard]] rhombel_core::Result<std::string> wav_bytes(const rhombel_core::render::Rendered& render, Format format);

// A file of 32-bit float channels, as many frames as the longest holds (the others padded
// with 0.0).
[[nodiscard]] rhombel_core::Result<std::string> float_wav(const std::vector<const std::vector<float>*>& channels,
                                                          std::uint32_t rate);

// Writes wav_bytes to `path` whole (write_file: the folder must exist; an old file there
// stays as it was on failure). Blocks on the disk.
[[nodiscard]] rhombel_core::Status write_wav(const FileAt& path, const rhombel_core::render::Rendered& render,
                                             Format format);

// The same file for `frames` frames at `rate` Hz taken from `read` as they are written, so
// that the sound need not be held; an error of `read` is returned as it is.
[[nodiscard]] rhombel_core::Status write_wav(const FileAt& path, std::uint64_t frames, std::uint32_t rate,
                                             Format format, const FrameReader& read);

}  // namespace rhombel
