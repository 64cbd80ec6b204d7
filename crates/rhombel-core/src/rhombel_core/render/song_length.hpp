#pragma once
// The bound on what an offline render may be asked to hold: every caller of the
// offline renderer checks the song against it first.
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel_core::render {

// The longest song, with its tail, that a render accepts: three hours.
inline constexpr double LONGEST_SONG_SECONDS = 3 * 3600.0;

// Seconds as h:mm:ss, rounded up to a whole second ("3:00:00"); "forever" for a time that
// is not finite.
[[nodiscard]] std::string clock_text(double seconds);

// Refuses a song whose last event time plus tail (seconds) is longer than the bound,
// or not a number, with a one-line message.
[[nodiscard]] Status check_song_length(double last_event_seconds, double tail_seconds);

}  // namespace rhombel_core::render
