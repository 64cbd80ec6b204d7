#pragma once
// The bounds on what an offline render may be asked to hold: every caller of the
// offline renderer checks the song against them first.
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel_core::render {

// The longest song a render accepts, counted by its events: three hours.
inline constexpr double LONGEST_SONG_SECONDS = 3 * 3600.0;

// Seconds as h:mm:ss, rounded up to a whole second ("3:00:00"); "forever" for a time that
// is not finite.
[[nodiscard]] std::string clock_text(double seconds);

// The longest tail a render may be asked to run on past the last event, seconds: an hour.
// The programs' own tails are seconds long; a tail the user gives is held to this.
inline constexpr double LONGEST_TAIL_SECONDS = 3600.0;

// The tail a song's render runs on past its last event when the user gives none, seconds;
// live play of a file ends where that render ends.
inline constexpr double DEFAULT_TAIL_SECONDS = 15.0;

// Refuses a song whose last event comes later than LONGEST_SONG_SECONDS, or at a time
// that is not a number, with a one-line message. The tail is not counted.
[[nodiscard]] Status check_song_length(double last_event_seconds);

}  // namespace rhombel_core::render
