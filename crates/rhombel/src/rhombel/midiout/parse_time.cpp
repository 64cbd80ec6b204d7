/*
 * Reads a typed time by splitting at the last colon, if there is one, so "1:04.2" becomes 1 * 60 +
 * 4.2 = 64.2 seconds.
 */
#include "rhombel/midiout/parse_time.hpp"

#include <cmath>

#include "rhombel_core/numtext.hpp"

namespace rhombel::midiout {

std::optional<double> parse_time(std::string_view text) {
    using rhombel_core::numtext::parse;
    using rhombel_core::numtext::trim;
    const auto colon = text.rfind(':');
    std::optional<double> time;
    if (colon == std::string_view::npos) {
        time = parse(trim(text));
    } else {
        const auto minutes = parse(trim(text.substr(0, colon)));
        const auto seconds = parse(trim(text.substr(colon + 1)));
        if (minutes && seconds) time = *minutes * 60.0 + *seconds;
    }
    // Checked after the sum, since finite minutes such as 1e307 overflow once multiplied by 60.
    if (!time || !std::isfinite(*time)) return std::nullopt;
    return time;
}

}  // namespace rhombel::midiout
