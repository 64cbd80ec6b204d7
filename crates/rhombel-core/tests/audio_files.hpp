#pragma once
// Small WAV and FLAC files written in memory for the audio-reading tests: WAV byte by
// byte, FLAC through libFLAC's encoder.
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace audio_files {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void put_text(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

inline Bytes chunk(std::string_view id, const Bytes& body, std::uint32_t stated = UINT32_MAX) {
    Bytes b;
    put_text(b, id);
    put32(b, stated == UINT32_MAX ? static_cast<std::uint32_t>(body.size()) : stated);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

inline Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes body;
    put_text(body, "WAVE");
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    put_text(b, "RIFF");
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The 16 common bytes of a "fmt " body; the byte rate is made consistent unless given.
inline Bytes fmt_common(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t align,
                        std::uint16_t bits, std::uint32_t byte_rate = UINT32_MAX) {
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, byte_rate == UINT32_MAX ? rate * align : byte_rate);
    put16(b, align);
    put16(b, bits);
    return b;
}

constexpr std::uint8_t PCM_GUID[16] = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
constexpr std::uint8_t FLOAT_GUID[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

inline Bytes fmt_extensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t container_bytes,
                            std::uint16_t bits, std::uint16_t valid_bits, const std::uint8_t (&guid)[16]) {
    Bytes b = fmt_common(0xFFFE, channels, rate, static_cast<std::uint16_t>(channels * container_bytes), bits);
    put16(b, 22);
    put16(b, valid_bits);
    put32(b, 0);
    b.insert(b.end(), guid, guid + 16);
    return b;
}

// A plain integer or float WAV file holding `data` after its header.
inline Bytes simple_wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t container_bytes,
                        std::uint16_t bits, const Bytes& data) {
    return riff(
        {chunk("fmt ", fmt_common(tag, channels, rate, static_cast<std::uint16_t>(channels * container_bytes), bits)),
         chunk("data", data)});
}

inline Bytes le_samples(std::initializer_list<std::int64_t> values, int bytes_each) {
    Bytes b;
    for (std::int64_t v : values)
        for (int i = 0; i < bytes_each; ++i)
            b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return b;
}

inline Bytes float_samples(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(b, u);
    }
    return b;
}

// A FLAC stream and where its frames end.
struct Flac {
    Bytes bytes;
    std::vector<std::size_t> frame_ends;  // offset after each frame, in order
    std::size_t metadata_end = 0;         // offset of the first frame
};

struct FlacSink {
    Flac* out;
    std::size_t pos = 0;
};

inline FLAC__StreamEncoderWriteStatus flac_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n,
                                                 uint32_t samples, uint32_t, void* data) {
    auto& s = *static_cast<FlacSink*>(data);
    Bytes& b = s.out->bytes;
    if (b.size() < s.pos + n) b.resize(s.pos + n);
    std::memcpy(b.data() + s.pos, buffer, n);
    s.pos += n;
    if (samples > 0) {
        if (s.out->frame_ends.empty()) s.out->metadata_end = s.pos - n;
        s.out->frame_ends.push_back(s.pos);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
inline FLAC__StreamEncoderSeekStatus flac_seek(const FLAC__StreamEncoder*, FLAC__uint64 to, void* data) {
    static_cast<FlacSink*>(data)->pos = static_cast<std::size_t>(to);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}
inline FLAC__StreamEncoderTellStatus flac_tell(const FLAC__StreamEncoder*, FLAC__uint64* at, void* data) {
    *at = static_cast<FlacSink*>(data)->pos;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Encodes interleaved integer samples (in the range of `bits`) with a fixed block size.
inline Flac encode_flac(std::span<const std::int32_t> interleaved, unsigned channels, unsigned bits, unsigned rate,
                        unsigned block_size = 256) {
    Flac out;
    FlacSink sink{&out};
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, channels);
    FLAC__stream_encoder_set_bits_per_sample(e, bits);
    FLAC__stream_encoder_set_sample_rate(e, rate);
    FLAC__stream_encoder_set_blocksize(e, block_size);
    FLAC__stream_encoder_set_compression_level(e, 5);
    FLAC__stream_encoder_set_blocksize(e, block_size);
    FLAC__stream_encoder_set_total_samples_estimate(e, interleaved.size() / channels);
    if (FLAC__stream_encoder_init_stream(e, flac_write, flac_seek, flac_tell, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        std::abort();
    if (!FLAC__stream_encoder_process_interleaved(e, interleaved.data(),
                                                  static_cast<uint32_t>(interleaved.size() / channels)))
        std::abort();
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return out;
}

}  // namespace audio_files
