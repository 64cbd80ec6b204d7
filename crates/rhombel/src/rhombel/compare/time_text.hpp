#pragma once
// How the compare tool writes a time: whole minutes, a colon, and the seconds with one
// decimal padded to four characters, as in 3:07.5.
#include <cstdint>
#include <string>

namespace rhombel::compare {

// `seconds` (not negative) rounded to tenths first, then split, so that 59.96 s reads
// 1:00.0. Any thread.
[[nodiscard]] std::string time_text(double seconds);

// A position of `frames` at `rate` Hz as time_text.
[[nodiscard]] std::string frames_text(std::uint64_t frames, double rate);

}  // namespace rhombel::compare
