#include "rhombel_core/stream/room/guard.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rhombel_core::stream::room {
namespace {

constexpr std::size_t BLOCK = 1024;

float block_peak(std::span<const float> response, std::size_t i) noexcept {
    const std::size_t from = i * BLOCK;
    const std::size_t to = std::min(response.size(), from + BLOCK);
    float peak = 0.0f;
    for (std::size_t k = from; k < to; ++k) {
        const float m = std::fabs(response[k]);
        if (m > peak) peak = m;  // false for NaN: ignored
    }
    return peak;
}

}  // namespace

std::size_t guard(std::span<const float> response, std::size_t window) {
    const std::size_t m = (response.size() + BLOCK - 1) / BLOCK;
    std::vector<float> peaks(m);
    for (std::size_t i = 0; i < m; ++i) peaks[i] = block_peak(response, i);
    const std::size_t l = window == 0 ? 1 : (window + BLOCK - 1) / BLOCK;
    std::size_t e = m;
    float tail = 0.0f;
    while (e > 0) {
        const std::size_t h = e - 1;
        if (h < l) break;
        float before_peak = 0.0f;
        for (std::size_t i = h - l; i < h; ++i) before_peak = std::max(before_peak, peaks[i]);
        const float before = 10.0f * before_peak;
        tail = std::max(tail, peaks[h]);
        if (before < tail) break;
        e = h;
    }
    return e * BLOCK;
}

}  // namespace rhombel_core::stream::room
