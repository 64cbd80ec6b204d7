#include "rhombel/player/output_mode.hpp"

#include <cmath>
#include <limits>

namespace rhombel::player {

namespace {
std::uint64_t saturate(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}
}  // namespace

std::uint64_t frames_floor(double seconds, double rate) noexcept { return saturate(std::floor(seconds * rate)); }

std::uint64_t frames_nearest(double seconds, double rate) noexcept { return saturate(std::round(seconds * rate)); }

}  // namespace rhombel::player
