#pragma once
// Times as users type them: seconds, or minutes and seconds such as "1:04.2".
#include <optional>
#include <string_view>

namespace rhombel::midiout {

// The time in seconds: with a colon, the numbers on either side of the last one as
// minutes × 60 + seconds; otherwise the whole text as seconds. White space around each
// number is ignored; either number may have a fraction, an exponent or a sign. Nothing
// when a side is no number, or when the time is not finite (NaN, infinity, or a number
// past the largest double such as 1e400, or minutes that make one): no time to start at
// or to seek to. Any thread.
[[nodiscard]] std::optional<double> parse_time(std::string_view text);

}  // namespace rhombel::midiout
