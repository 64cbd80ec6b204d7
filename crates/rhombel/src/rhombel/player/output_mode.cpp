/*
 * Turns seconds into whole frames through one saturating conversion and derives the render-ahead
 * target from such counts.
 */
#include "rhombel/player/output_mode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace rhombel::player {

namespace {
std::uint64_t saturate(double x) noexcept {
    // Negated so that NaN, which fails the comparison, gives 0 as well.
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}
}  // namespace

std::uint64_t frames_floor(double seconds, double rate) noexcept { return saturate(std::floor(seconds * rate)); }

std::uint64_t frames_nearest(double seconds, double rate) noexcept { return saturate(std::round(seconds * rate)); }

std::uint64_t render_ahead(std::uint64_t device, double rate, bool pieces, std::uint64_t delay_frames) noexcept {
    const std::uint64_t ten = frames_nearest(0.01, rate);
    if (device <= ten) return delay_frames;
    // At 48000 Hz without pieces, a device pull of 1024 is above the 480 frames of 10 ms, so the
    // excess is 2160 - 480 = 1680 and the target 2704, for a delay of 2160.
    const std::uint64_t floor_frames = frames_floor(pieces ? 0.020 : 0.045, rate);
    const std::uint64_t excess = floor_frames > ten ? floor_frames - ten : 0;
    const std::uint64_t most = delay_frames > UINT64_MAX - 8192 ? UINT64_MAX : delay_frames + 8192;
    const std::uint64_t wanted = device > UINT64_MAX - excess ? UINT64_MAX : device + excess;
    return std::min(std::max(wanted, delay_frames), most);
}

}  // namespace rhombel::player
