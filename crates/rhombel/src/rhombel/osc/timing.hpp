#pragma once
// When a message's notes sound: its bundle time tag against the wall clock.
#include <chrono>
#include <cstdint>
#include <optional>

namespace rhombel::osc {

struct Timing {
    std::uint64_t offset = 0;                     // frames after the datagram's base time
    std::chrono::steady_clock::duration delay{};  // after now on the monotonic clock
};

// Seconds from 1900 (the NTP epoch) to 1970 (the Unix epoch).
inline constexpr double NTP_UNIX_OFFSET = 2208988800.0;

// The timing of a message with NTP time tag `tag` (none: at once), for a wall clock of
// `unix_now` seconds and an output of `rate` Hz: delay = tag - now; a delay below 0 or
// above 3600 s counts as 0; offset = delay x rate, truncated and saturated.
[[nodiscard]] Timing timing(std::optional<std::uint64_t> tag, double unix_now, double rate) noexcept;

// The wall clock as Unix seconds with fraction (0 before 1970).
[[nodiscard]] double unix_now() noexcept;

}  // namespace rhombel::osc
