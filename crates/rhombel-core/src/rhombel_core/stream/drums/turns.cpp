#include "rhombel_core/stream/drums/turns.hpp"

#include <numbers>

#include "rhombel_core/stream/drums/cos_sin.hpp"
#include "rhombel_core/stream/drums/eights.hpp"

namespace rhombel_core::stream::drums {

void turns_portable(const Turns& turns, double factor, double fs) noexcept {
    for (std::size_t k = 0; k < turns.modes.size(); ++k) {
        double theta = factor * turns.modes[k].hz * 2 * std::numbers::pi / fs;
        if (!(theta <= MAX_TURN)) theta = MAX_TURN;
        const auto [c, s] = cos_sin(theta);
        turns.turn[k] = {c * turns.keep[k], s * turns.keep[k]};
        turns.inverse[k].first = sine_divisor(turns.turn[k]);
    }
}

}  // namespace rhombel_core::stream::drums
