/*
 * Builds a whole WAV file in one string: a 68-byte header, then the samples interleaved frame by
 * frame. The sizes are checked against the header's 32-bit fields before anything is written.
 * put16 and put32 put the low byte first, whatever the machine's own order.
 */
#include "rhombel/files/float_wav.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace rhombel {
namespace {

using rhombel_core::fail;

constexpr std::uint8_t kFloatSubformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(std::string& b, std::uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

rhombel_core::Result<std::string> float_wav(const std::vector<const std::vector<float>*>& channels,
                                            std::uint32_t rate) {
    std::size_t frames = 0;
    for (const auto* c : channels) frames = std::max(frames, c->size());
    const std::uint64_t frame_bytes = 4 * channels.size();
    const std::uint64_t data_bytes = frames * frame_bytes;
    // The first length field counts all but the 8 bytes up to its own end, so 68 - 8 = 60 is added
    // to the data: 2 channels of 100 frames make 800 data bytes, a length of 860 and a file of
    // 868.
    if (data_bytes > 0xFFFFFFFFull - 60 || std::uint64_t{rate} * frame_bytes > 0xFFFFFFFFull)
        return fail("too much sound for a WAV file ({} frames of {} channels at {} Hz)", frames, channels.size(), rate);

    std::string b;
    b.reserve(68 + data_bytes);
    b += "RIFF";
    put32(b, static_cast<std::uint32_t>(60 + data_bytes));
    b += "WAVE";
    b += "fmt ";
    put32(b, 40);
    put16(b, 0xFFFE);
    put16(b, static_cast<std::uint32_t>(channels.size()));
    put32(b, rate);
    put32(b, static_cast<std::uint32_t>(rate * frame_bytes));
    put16(b, static_cast<std::uint32_t>(frame_bytes));
    put16(b, 32);
    put16(b, 22);
    put16(b, 32);
    // One bit for each channel: 2 channels give 3, 6 give 63. From 32 on the shift would be
    // undefined, so every bit is set instead.
    put32(b, channels.size() >= 32 ? 0xFFFFFFFFu
                                   : static_cast<std::uint32_t>((1u << channels.size()) - 1));  // the lowest bits
    b.append(reinterpret_cast<const char*>(kFloatSubformat), 16);
    b += "data";
    put32(b, static_cast<std::uint32_t>(data_bytes));
    for (std::size_t i = 0; i < frames; ++i) {
        for (const auto* c : channels) {
            const float v = i < c->size() ? (*c)[i] : 0.0f;
            std::uint32_t u;
            std::memcpy(&u, &v, 4);
            put32(b, u);
        }
    }
    return b;
}

}  // namespace rhombel
