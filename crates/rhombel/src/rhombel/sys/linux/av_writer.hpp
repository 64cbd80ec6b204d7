#pragma once
// An MP4 file written with H.264 video and AAC sound through FFmpeg (libavformat,
// libavcodec): the stand-in for the Media Foundation sink writer. The moov index is left
// at the end (no faststart) and no edit list is written. FFmpeg's libraries are loaded by
// the first call that needs them (av_library.hpp).
#include <cstdint>
#include <memory>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel::sys::linux {

// True when FFmpeg has an H.264 encoder (libx264 or any other) and an AAC encoder; the
// error "cannot load {library}: {why}" when its libraries cannot be loaded. Any thread;
// the first call loads them.
[[nodiscard]] rhombel_core::Result<bool> av_encoders_present() noexcept;

struct AvVideo {
    int width = 0;
    int height = 0;
    int fps = 30;
    std::int64_t bit_rate = 8000000;
    int gop = 60;
    bool hardware = false;  // try hardware H.264 encoders (nvenc, qsv) before libx264
};

class AvWriter {
public:
    // Opens `path` for writing: H.264 High at `video` (NV12 input, BT.709 studio range,
    // progressive, square pixels, no B-frames) and AAC 48,000 Hz stereo at 192 kbit/s.
    // Errors are "{context}: {FFmpeg's message}" with the context of the failing step, or
    // "cannot load {library}: {why}" when FFmpeg's libraries cannot be loaded.
    // Job thread; allocates.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<AvWriter>> open(const std::string& path,
                                                                              const AvVideo& video);
    ~AvWriter();
    AvWriter(const AvWriter&) = delete;
    AvWriter& operator=(const AvWriter&) = delete;

    // Encodes one NV12 picture (width × height luma bytes, then width × height / 2 bytes of
    // interleaved U, V) as frame number `index` (time index ÷ fps).
    [[nodiscard]] rhombel_core::Status video(const std::uint8_t* nv12, std::int64_t index);

    // The pictures the encoder has given back and that are written: it holds some before
    // it gives them back, and finish() drains the rest.
    [[nodiscard]] std::uint64_t pictures_written() const noexcept;

    // Queues interleaved signed 16-bit stereo frames that follow the ones given before;
    // they are encoded in blocks of the encoder's frame size.
    [[nodiscard]] rhombel_core::Status audio(const std::int16_t* samples, std::size_t frames);

    // Encodes what is queued, drains the encoders and writes the index. Errors carry the
    // context "the video could not be finished".
    [[nodiscard]] rhombel_core::Status finish();

private:
    struct Impl;
    explicit AvWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace rhombel::sys::linux
