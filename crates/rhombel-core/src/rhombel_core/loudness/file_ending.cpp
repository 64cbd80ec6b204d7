#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rhombel_core::loudness {

namespace {

constexpr float SOUNDING = 1e-4f;

bool sounds(std::span<const float> x) noexcept {
    // A NaN counts as sounding.
    return std::any_of(x.begin(), x.end(), [](float v) { return !(std::fabs(v) < SOUNDING); });
}

}  // namespace

std::optional<FileEnding> find_file_ending(std::string_view label) noexcept {
    for (const auto& row : FILE_ENDINGS)
        if (row.label == label) return row.ending;
    return std::nullopt;
}

bool fade_out_if_sounding(std::span<float> left, std::span<float> right, double rate_hz) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return false;
    const std::size_t window = std::min({frames_of(0.1 * rate_hz), left.size(), right.size()});
    if (!sounds(left.subspan(n - window, window)) && !sounds(right.subspan(n - window, window))) return false;

    const std::size_t fade = std::max<std::size_t>(std::min(frames_of(4.0 * rate_hz), n), 1);
    const double length = static_cast<double>(fade);
    for (std::size_t j = 1; j <= fade; ++j) {
        const auto factor =
            static_cast<float>((std::cos(static_cast<double>(j) * std::numbers::pi / length) + 1.0) / 2.0);
        const std::size_t i = n - fade + j - 1;
        left[i] *= factor;
        right[i] *= factor;
    }
    return true;
}

}  // namespace rhombel_core::loudness
