#pragma once
// The range of the player's delay (seconds between a note arriving and being heard).
#include <algorithm>
#include <cstdint>

#include "rhombel/player/output_mode.hpp"

namespace rhombel::live {

// The longest delay, in seconds: the delay buttons stop there, and a longer one from the
// command line or the settings file is brought down to it.
inline constexpr double LONGEST_DELAY = 2.0;

// The shortest delay that an output mode plays without gaps, in seconds (none in a host).
inline double delay_floor(std::uint32_t mode) {
    if (mode == player::HOST) return 0.0;
    return mode == player::EXCLUSIVE ? 0.015 : 0.02;
}

// A delay asked for at start, within 0 to LONGEST_DELAY (the output's floor is applied
// where the output is known); the default 20 ms for a value that is no number at all.
inline double start_delay(double asked) {
    if (!(asked >= 0.0)) return asked < 0.0 ? 0.0 : 0.02;
    return std::min(asked, LONGEST_DELAY);
}

}  // namespace rhombel::live
