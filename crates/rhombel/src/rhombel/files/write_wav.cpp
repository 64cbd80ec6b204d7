#include "rhombel/files/write_wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "rhombel/files/report.hpp"

namespace rhombel {
namespace {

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
    if (std::isnan(s)) return 0;
    s = std::clamp(s, -1.0f, 1.0f);
    return static_cast<std::int32_t>(std::round(s * scale));
}

constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

rhombel_core::Result<std::string> wav_bytes(const rhombel_core::render::Rendered& render, Format format) {
    const std::size_t frames = std::min(render.left.size(), render.right.size());
    const std::uint16_t bits = format == Format::F32 ? 32 : format == Format::S24 ? 24 : 16;
    const std::uint16_t block_align = static_cast<std::uint16_t>(2 * bits / 8);
    const bool extensible = format != Format::S16;
    const std::uint64_t header = extensible ? 68 : 44;
    const std::uint64_t data = static_cast<std::uint64_t>(frames) * block_align;
    if (header - 8 + data > UINT32_MAX)
        return rhombel_core::fail_text("the audio is too long for a WAV file (more than 4 GiB)");

    std::string out;
    out.reserve(static_cast<std::size_t>(header + data));
    out += "RIFF";
    put32(out, static_cast<std::uint32_t>(header - 8 + data));
    out += "WAVE";
    out += "fmt ";
    put32(out, extensible ? 40 : 16);
    put16(out, extensible ? 0xFFFE : 1);
    put16(out, 2);
    put32(out, render.rate);
    put32(out, render.rate * block_align);
    put16(out, block_align);
    put16(out, bits);
    if (extensible) {
        put16(out, 22);
        put16(out, bits);  // valid bits
        put32(out, 3);     // front left, front right
        put16(out, format == Format::F32 ? 3 : 1);
        out.append(reinterpret_cast<const char*>(kGuidTail), sizeof kGuidTail);
    }
    out += "data";
    put32(out, static_cast<std::uint32_t>(data));

    for (std::size_t i = 0; i < frames; ++i) {
        for (float s : {render.left[i], render.right[i]}) {
            switch (format) {
                case Format::F32: {
                    std::uint32_t u;
                    std::memcpy(&u, &s, 4);
                    put32(out, u);
                    break;
                }
                case Format::S24: {
                    const auto v = static_cast<std::uint32_t>(to_int(s, 8388607.0f));
                    out += static_cast<char>(v & 0xFF);
                    out += static_cast<char>((v >> 8) & 0xFF);
                    out += static_cast<char>((v >> 16) & 0xFF);
                    break;
                }
                case Format::S16: put16(out, static_cast<std::uint16_t>(to_int(s, 32767.0f))); break;
            }
        }
    }
    return out;
}

rhombel_core::Status write_wav(const std::filesystem::path& path, const rhombel_core::render::Rendered& render,
                               Format format) {
    auto bytes = wav_bytes(render, format);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file(path, *bytes);
}

}  // namespace rhombel
