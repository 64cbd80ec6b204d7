#include "rhombel/osc/limiting_report.hpp"

#include <cmath>

namespace rhombel::osc {

std::optional<float> LimitingReports::cycle(float reduction, bool subscribed) noexcept {
    if (!subscribed) {
        reporting_ = false;
        return std::nullopt;
    }
    // One decimal, halves away from zero, in 32-bit arithmetic.
    const float r = std::round(reduction * 10.0f) / 10.0f;
    const bool loud = r >= 0.1f;
    const bool send = loud || reporting_;
    reporting_ = loud;
    if (send) return r;
    return std::nullopt;
}

}  // namespace rhombel::osc
