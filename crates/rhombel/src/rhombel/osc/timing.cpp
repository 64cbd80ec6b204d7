/*
 * Turns an NTP time tag into a wait, given both as output frames and as a steady-clock duration.
 */
#include "rhombel/osc/timing.hpp"

#include <cmath>
#include <limits>

namespace rhombel::osc {

Timing timing(std::optional<std::uint64_t> tag, double now, double rate) noexcept {
    if (!tag) return {};
    // The low 32 bits count units of 2^-32 s: 0x80000000 adds 0.5 s.
    const double seconds = static_cast<double>(*tag >> 32) + static_cast<double>(*tag & 0xFFFFFFFFu) * 0x1p-32;
    double delay = seconds - (now + NTP_UNIX_OFFSET);
    // The negated range test also turns a NaN delay into 0.
    if (!(delay >= 0 && delay <= 3600)) delay = 0;
    const double frames = std::trunc(delay * rate);
    Timing t;
    // This is 2^64: casting a double that large to 64 bits would be undefined.
    if (frames >= 18446744073709551616.0) {
        t.offset = std::numeric_limits<std::uint64_t>::max();
    } else if (frames > 0) {
        t.offset = static_cast<std::uint64_t>(frames);
    }
    t.delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
    return t;
}

double unix_now() noexcept {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double s = std::chrono::duration<double>(since).count();
    return s > 0 ? s : 0;
}

}  // namespace rhombel::osc
