/*
 * Formats seconds or frame counts through one shared clamp and rounding.
 */
#include "rhombel/compare/time_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace rhombel::compare {

std::string time_text(double seconds) {
    // Negated so that NaN becomes zero too.
    if (!(seconds > 0.0)) seconds = 0.0;
    // Infinity becomes zero; the cap keeps the integer cast below in range.
    if (!std::isfinite(seconds) || seconds > 1e12) seconds = std::isfinite(seconds) ? 1e12 : 0.0;
    // Whole tenths, so that the seconds never read 60.0.
    const double tenths = std::round(seconds * 10.0);
    // 187.46 s gives 1875 tenths, so 3 minutes and 7.5 s.
    const double minutes = std::floor(tenths / 600.0);
    const double rest = (tenths - minutes * 600.0) / 10.0;
    return fmt::format("{}:{:04.1f}", static_cast<std::uint64_t>(minutes), rest);
}

std::string frames_text(std::uint64_t frames, double rate) {
    return time_text(rate > 0.0 ? static_cast<double>(frames) / rate : 0.0);
}

}  // namespace rhombel::compare
