#include "rhombel/wasapi/format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rhombel::wasapi {

namespace {

// The nearest integer to `v` (halves away from zero) within [lo, hi].
std::int64_t nearest(double v, std::int64_t lo, std::int64_t hi) noexcept {
    if (!(v > static_cast<double>(lo))) return std::isnan(v) ? 0 : lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return std::clamp(static_cast<std::int64_t>(std::round(v)), lo, hi);
}

void put_le(std::byte* at, std::uint32_t v, std::size_t bytes) noexcept {
    for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void convert(std::span<const float> samples, std::uint8_t format, float previous, float target, Dither& dither,
             std::span<std::byte> out) noexcept {
    const std::size_t frames = samples.size() / 2;
    const std::size_t block = FORMATS[format].block;
    const std::size_t bytes = block / 2;
    std::byte* at = out.data();
    for (std::size_t k = 0; k < frames && (k + 1) * block <= out.size(); ++k) {
        const float gain = previous + (target - previous) * static_cast<float>(k) / static_cast<float>(frames);
        for (std::size_t c = 0; c < 2; ++c, at += bytes) {
            const float x = samples[2 * k + c] * gain;
            switch (format) {
                case FLOAT32: std::memcpy(at, &x, 4); break;
                case INT32:
                    put_le(at, static_cast<std::uint32_t>(nearest(x * 2147483648.0, -2147483648LL, 2147483647LL)), 4);
                    break;
                case INT24_IN_32:
                    put_le(at, static_cast<std::uint32_t>(nearest(x * 8388608.0, -8388608, 8388607)) << 8, 4);
                    break;
                case INT24_LOW_IN_32:
                    put_le(at, static_cast<std::uint32_t>(nearest(x * 8388608.0, -8388608, 8388607)), 4);
                    break;
                case INT24_PACKED:
                    put_le(at, static_cast<std::uint32_t>(nearest(x * 8388608.0, -8388608, 8388607)), 3);
                    break;
                default:
                    put_le(at, static_cast<std::uint32_t>(nearest(x * 32768.0 + dither.next(c), -32768, 32767)), 2);
                    break;
            }
        }
    }
}

}  // namespace rhombel::wasapi
