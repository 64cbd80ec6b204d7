#include "rhombel_core/render/song_length.hpp"

#include <cmath>

namespace rhombel_core::render {

std::string clock_text(double seconds) {
    if (!std::isfinite(seconds)) return "forever";
    const double up = std::ceil(seconds);
    if (up < 9.2e18) {
        const auto whole = static_cast<long long>(up);
        return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    }
    // Beyond a 64-bit count: the hours as a whole number, minutes and seconds from the rest.
    return fmt::format("{:.0f}:{:02.0f}:{:02.0f}", std::floor(up / 3600), std::floor(std::fmod(up, 3600) / 60),
                       std::fmod(up, 60));
}

Status check_song_length(double last_event_seconds) {
    if (std::isnan(last_event_seconds) || last_event_seconds > LONGEST_SONG_SECONDS)
        return fail("the song lasts {}; songs of up to {} can be rendered", clock_text(last_event_seconds),
                    clock_text(LONGEST_SONG_SECONDS));
    return {};
}

}  // namespace rhombel_core::render
