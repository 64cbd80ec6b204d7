#pragma once
// The limiting reports: every 100 ms, the limiter's largest gain reduction to the one
// subscriber, while it is 0.1 dB or more, and one report of 0 after it falls below.
#include <optional>

namespace rhombel::osc {

class LimitingReports {
public:
    // One cycle with the reduction taken (dB, never negative): the value to report, if
    // any. A cycle without a subscriber reports nothing and forgets the last report.
    [[nodiscard]] std::optional<float> cycle(float reduction, bool subscribed) noexcept;

private:
    bool reporting_ = false;
};

}  // namespace rhombel::osc
