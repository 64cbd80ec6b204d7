#include "rhombel/render/band_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "rhombel/player/renderer.hpp"
#include "rhombel_core/db.hpp"

namespace rhombel::render {
namespace {

// 10^(LIVE_DRIVE_DB / 20) as a 32-bit float, and its inverse that undoes it afterwards.
constexpr float LIVE_DRIVE = 1.9952623844146729f;
constexpr float LIVE_DRIVE_UNDONE = 0.5011872053146362f;
// 10^(LIVE_DRIVE_DB / 20) to eight figures: the drive band_drive_rounded_once multiplies
// by in double before its one rounding.
constexpr double LIVE_DRIVE_EIGHT_FIGURES = 1.9952624;
// Frames per limiter call, as the live player hands them over.
constexpr std::size_t LIMITER_CHUNK = 128;

}  // namespace

float band_drive(float level_db) noexcept { return rhombel_core::db_to_gain_f(level_db) * LIVE_DRIVE; }

float band_drive_rounded_once(float level_db) noexcept {
    return static_cast<float>(rhombel_core::db_to_gain(level_db) * LIVE_DRIVE_EIGHT_FIGURES);
}

float live_limit(rhombel_core::render::Rendered& render, float drive) {
    auto limiter = player::live_limiter(render.rate);

    // The limiter's look-ahead delays the sound: silence appended to run it out, then the
    // same number of frames taken from the start keeps the render's length and timing.
    auto& left = render.left;
    auto& right = render.right;
    const std::size_t delay = limiter.lookahead();
    const std::size_t frames = std::min(left.size(), right.size());
    left.resize(frames + delay, 0.0f);
    right.resize(frames + delay, 0.0f);
    float smallest = 1.0f;
    for (std::size_t at = 0; at < left.size(); at += LIMITER_CHUNK) {
        const std::size_t n = std::min(LIMITER_CHUNK, left.size() - at);
        // std::min keeps `smallest` when the limiter reports NaN.
        smallest = std::min(
            smallest, limiter.process(std::span(left).subspan(at, n), std::span(right).subspan(at, n), drive, drive));
    }
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(delay));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(delay));
    for (auto* ch : {&left, &right})
        for (float& s : *ch) s *= LIVE_DRIVE_UNDONE;
    return smallest;
}

}  // namespace rhombel::render
