#pragma once
// The stereo sample formats an exclusive device may take, finest first, and the
// conversion of one period of the player's float samples into a device's format with the
// per-period volume ramp (16-bit output carries triangular dither).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rhombel::wasapi {

struct Format {
    std::uint8_t block;     // bytes per stereo frame
    std::uint8_t bits;      // bits per sample as stored
    std::uint8_t valid;     // bits that carry the sample
    std::string_view name;  // as the output name shows it
};

// Indices into FORMATS, in the order `finest` tries them.
inline constexpr std::uint8_t FLOAT32 = 0;
inline constexpr std::uint8_t INT32 = 1;
inline constexpr std::uint8_t INT24_IN_32 = 2;      // left-justified in 32 bits
inline constexpr std::uint8_t INT24_LOW_IN_32 = 3;  // right-justified in 32 bits, sign-extended
inline constexpr std::uint8_t INT24_PACKED = 4;     // 3 bytes, least significant first
inline constexpr std::uint8_t INT16_DITHERED = 5;

inline constexpr std::array<Format, 6> FORMATS{{
    {8, 32, 32, "32-bit float"},
    {8, 32, 32, "32 bits"},
    {8, 32, 24, "24 bits"},
    {8, 32, 24, "24 bits"},
    {6, 24, 24, "24 bits"},
    {4, 16, 16, "16 bits, dithered"},
}};

// One step of the 32-bit xorshift generator (13, 17, 5).
[[nodiscard]] constexpr std::uint32_t xorshift(std::uint32_t v) noexcept {
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    return v;
}

// The two channels' dither generators; seeded once per output thread and kept across
// reopened streams.
struct Dither {
    std::array<std::uint32_t, 2> state{2654435769u, 2135587861u};
    // The next triangular value for channel `c`, in (-1, 1) least significant bits.
    [[nodiscard]] double next(std::size_t c) noexcept {
        const std::uint32_t a = xorshift(state[c]);
        const std::uint32_t b = xorshift(a);
        state[c] = b;
        return static_cast<double>(a) / 4294967296.0 - static_cast<double>(b) / 4294967296.0;
    }
};

// Converts `samples` (frames × 2 interleaved, left then right) into `out` (frames ×
// FORMATS[format].block bytes, little-endian) while the gain moves linearly from
// `previous` (frame 0) towards `target` (gain previous + (target − previous) × k / frames
// for frame k). Integers are the nearest value, halves away from zero, clamped to the
// format's range. `dither` is used by the 16-bit format only. No allocation; real-time.
void convert(std::span<const float> samples, std::uint8_t format, float previous, float target, Dither& dither,
             std::span<std::byte> out) noexcept;

}  // namespace rhombel::wasapi
