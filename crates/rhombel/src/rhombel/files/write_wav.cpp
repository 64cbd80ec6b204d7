/*
 * Turns float channels into RIFF WAVE bytes, either as one string in memory or block by block into
 * a descriptor. Both routes start with wave_header, which runs wav_fits and so refuses too large a
 * sound before any sample is converted; put_frames then interleaves the channels through
 * put_sample. The sizes stand in the header ahead of the samples, so the frame count must be known
 * from the start. write_wav hands the finished string to write_file, or runs the block route
 * inside write_file_by.
 */
#include "rhombel/files/write_wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "rhombel/files/write_whole.hpp"

namespace rhombel {
namespace {

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A sample as a signed integer of `scale` full scale: clamped, scaled in 32-bit float
// arithmetic, rounded half away from zero; NaN gives 0.
std::int32_t to_int(float s, float scale) noexcept {
    // Tested before the clamp, because std::clamp lets NaN through and converting NaN to an
    // integer is undefined.
    if (std::isnan(s)) return 0;
    s = std::clamp(s, -1.0f, 1.0f);
    // At scale 32767, 0.5 gives 16383.5 and so 16384; -1 gives -32767, so -32768 never occurs.
    return static_cast<std::int32_t>(std::round(s * scale));
}

// The sub-format GUID after its first two bytes (the format tag: 1 PCM, 3 IEEE float).
constexpr unsigned char GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put_sample(std::string& out, float s, Format format) {
    switch (format) {
        case Format::F32: {
            // The bit pattern is copied, not the value converted, so NaN and samples beyond -1..1
            // survive unchanged.
            std::uint32_t u;
            std::memcpy(&u, &s, 4);
            put32(out, u);
            break;
        }
        case Format::S24: {
            // The unsigned cast gives two's complement, whose low three bytes are the 24-bit
            // sample: -1.0 becomes -8388607, 0xFF800001, stored as 01 00 80.
            const auto v = static_cast<std::uint32_t>(to_int(s, 8388607.0f));
            out += static_cast<char>(v & 0xFF);
            out += static_cast<char>((v >> 8) & 0xFF);
            out += static_cast<char>((v >> 16) & 0xFF);
            break;
        }
        case Format::S16: put16(out, static_cast<std::uint16_t>(to_int(s, 32767.0f))); break;
    }
}

// The bytes one sample takes in `format`.
constexpr std::size_t sample_bytes(Format format) noexcept {
    // Sizes the reserve calls only; the header works from its own `bits`. Both must agree with
    // what put_sample appends, or the stated data size would be wrong.
    return format == Format::F32 ? 4 : format == Format::S24 ? 3 : 2;
}

// Frames [from, to) of the channels, each frame the channels' samples in order; 0.0
// after a channel's end.
void put_frames(std::string& out, std::span<const std::vector<float>* const> channels, std::uint64_t from,
                std::uint64_t to, Format format) {
    // `i` indexes the channel vectors themselves, so a caller that holds just one block passes 0
    // to n, not positions in the whole sound.
    for (std::uint64_t i = from; i < to; ++i)
        for (const auto* c : channels) put_sample(out, i < c->size() ? (*c)[i] : 0.0f, format);
}

// Frames written into a descriptor at a time (64 KiB of two float channels).
constexpr std::uint64_t STREAM_BLOCK_FRAMES = 8192;

std::string os_error(int code) { return std::generic_category().message(code); }

}  // namespace

rhombel_core::Status wav_fits(std::uint64_t frames, std::size_t channels, std::uint32_t rate, Format format,
                              std::uint32_t after) {
    const std::uint16_t bits = format == Format::F32 ? 32 : format == Format::S24 ? 24 : 16;
    const std::uint64_t header = format != Format::S16 ? 68 : 44;
    const std::uint64_t frame_bytes = std::uint64_t{bits} / 8 * channels;
    // Dividing the room left, rather than multiplying `frames`, keeps a huge count from
    // overflowing. The RIFF size leaves out its own first 8 bytes, hence `header - 8`: stereo s24
    // has 6-byte frames, so (4294967295 - 60) / 6 allows 715827872 of them. The max avoids
    // dividing by zero when there are no channels.
    if (frames > (UINT32_MAX - (header - 8) - after) / std::max<std::uint64_t>(frame_bytes, 1) ||
        std::uint64_t{rate} * frame_bytes > UINT32_MAX)
        return rhombel_core::fail("too much sound for a WAV file ({} frames of {} channels at {} Hz)", frames, channels,
                                  rate);
    return {};
}

rhombel_core::Result<std::string> wave_header(std::size_t channels, std::uint64_t frames, std::uint32_t rate,
                                              Format format, std::uint32_t after) {
    if (auto fits = wav_fits(frames, channels, rate, format, after); !fits) return std::unexpected(fits.error());
    const std::uint16_t bits = format == Format::F32 ? 32 : format == Format::S24 ? 24 : 16;
    const bool extensible = format != Format::S16;
    const std::uint64_t header = extensible ? 68 : 44;
    const std::uint64_t frame_bytes = std::uint64_t{bits} / 8 * channels;
    // Cannot overflow, and the casts to 32 bits below lose nothing of the sizes, because wav_fits
    // has passed.
    const std::uint64_t data = frames * frame_bytes;

    std::string out;
    out.reserve(static_cast<std::size_t>(header));
    out += "RIFF";
    put32(out, static_cast<std::uint32_t>(header - 8 + data + after));
    out += "WAVE";
    out += "fmt ";
    // The extensible chunk is the 16 plain bytes, a 2-byte length and the 22 bytes it announces:
    // valid bits 2, channel mask 4, GUID 16.
    put32(out, extensible ? 40 : 16);
    put16(out, extensible ? 0xFFFE : 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, rate);
    put32(out, static_cast<std::uint32_t>(rate * frame_bytes));
    put16(out, static_cast<std::uint16_t>(frame_bytes));
    put16(out, bits);
    if (extensible) {
        put16(out, 22);
        put16(out, bits);  // valid bits
        // Two channels give (1 << 2) - 1 = 3, the two lowest bits. Shifting a 32-bit value by 32
        // is undefined, so 32 channels or more get every bit set directly.
        put32(out, channels >= 32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>((1u << channels) - 1));
        put16(out, format == Format::F32 ? 3 : 1);
        out.append(reinterpret_cast<const char*>(GUID_TAIL), sizeof GUID_TAIL);
    }
    out += "data";
    put32(out, static_cast<std::uint32_t>(data));
    return out;
}

rhombel_core::Result<std::string> riff_wave(std::span<const std::vector<float>* const> channels, std::size_t frames,
                                            std::uint32_t rate, Format format) {
    auto out = wave_header(channels.size(), frames, rate, format);
    if (!out) return out;
    // Room for the whole file at once, so that appending the samples does not regrow the string.
    out->reserve(out->size() + frames * sample_bytes(format) * channels.size());
    put_frames(*out, channels, 0, frames, format);
    return out;
}

rhombel_core::Status stream_wave(int fd, std::span<const std::vector<float>* const> channels, std::uint64_t frames,
                                 std::uint32_t rate, Format format, std::string_view after) {
    auto header = wave_header(channels.size(), frames, rate, format, static_cast<std::uint32_t>(after.size()));
    if (!header) return std::unexpected(header.error());
    if (const int failed = write_all(fd, *header); failed != 0) return rhombel_core::fail_text(os_error(failed));
    std::string block;
    block.reserve(STREAM_BLOCK_FRAMES * sample_bytes(format) * channels.size());
    // 20000 frames go out as 8192, 8192 and 3616. The one string is refilled for each block, so
    // memory stays bounded by a block.
    for (std::uint64_t at = 0; at < frames; at += STREAM_BLOCK_FRAMES) {
        block.clear();
        put_frames(block, channels, at, std::min<std::uint64_t>(frames, at + STREAM_BLOCK_FRAMES), format);
        if (const int failed = write_all(fd, block); failed != 0) return rhombel_core::fail_text(os_error(failed));
    }
    // With `after` empty, write_all returns 0 without a write. The descriptor stays open for the
    // caller to close.
    if (const int failed = write_all(fd, after); failed != 0) return rhombel_core::fail_text(os_error(failed));
    return {};
}

rhombel_core::Result<std::string> wav_bytes(const rhombel_core::render::Rendered& render, Format format) {
    const std::vector<float>* channels[] = {&render.left, &render.right};
    return riff_wave(channels, std::min(render.left.size(), render.right.size()), render.rate, format);
}

rhombel_core::Result<std::string> float_wav(const std::vector<const std::vector<float>*>& channels,
                                            std::uint32_t rate) {
    std::size_t frames = 0;
    // Starting from 0, an empty list of channels gives a file of no frames.
    for (const auto* c : channels) frames = std::max(frames, c->size());
    return riff_wave(channels, frames, rate, Format::F32);
}

rhombel_core::Status write_wav(const FileAt& path, const rhombel_core::render::Rendered& render, Format format) {
    auto bytes = wav_bytes(render, format);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file(path, *bytes);
}

rhombel_core::Status stream_wave(int fd, std::uint64_t frames, std::uint32_t rate, Format format,
                                 const FrameReader& read, std::string_view after) {
    auto header = wave_header(2, frames, rate, format, static_cast<std::uint32_t>(after.size()));
    if (!header) return std::unexpected(header.error());
    if (const int failed = write_all(fd, *header); failed != 0) return rhombel_core::fail_text(os_error(failed));
    std::vector<float> left(STREAM_BLOCK_FRAMES), right(STREAM_BLOCK_FRAMES);
    const std::vector<float>* channels[] = {&left, &right};
    std::string block;
    block.reserve(STREAM_BLOCK_FRAMES * sample_bytes(format) * 2);
    for (std::uint64_t at = 0; at < frames; at += STREAM_BLOCK_FRAMES) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(STREAM_BLOCK_FRAMES, frames - at));
        // The spans are cut to `n`, so `read` is never asked beyond `frames`. It must fill them
        // completely: the buffers are reused, and anything left unfilled would be written with the
        // previous block's samples.
        if (auto got = read(static_cast<std::size_t>(at), std::span(left).first(n), std::span(right).first(n)); !got)
            return got;
        block.clear();
        put_frames(block, channels, 0, n, format);
        if (const int failed = write_all(fd, block); failed != 0) return rhombel_core::fail_text(os_error(failed));
    }
    if (const int failed = write_all(fd, after); failed != 0) return rhombel_core::fail_text(os_error(failed));
    return {};
}

rhombel_core::Status write_wav(const FileAt& path, std::uint64_t frames, std::uint32_t rate, Format format,
                               const FrameReader& read) {
    // Refused before a temporary is made for it.
    if (auto header = wave_header(2, frames, rate, format); !header) return std::unexpected(header.error());
    // An error from stream_wave reaches write_file_by before the temporary takes the target's
    // place; a device or pipe will already have received the blocks written so far.
    return write_file_by(path, [&](int fd) { return stream_wave(fd, frames, rate, format, read); });
}

}  // namespace rhombel
