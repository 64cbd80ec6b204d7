#include "rhombel/midiout/parse_time.hpp"

#include "rhombel_core/numtext.hpp"

namespace rhombel::midiout {

std::optional<double> parse_time(std::string_view text) {
    using rhombel_core::numtext::parse;
    using rhombel_core::numtext::trim;
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return parse(trim(text));
    const auto minutes = parse(trim(text.substr(0, colon)));
    const auto seconds = parse(trim(text.substr(colon + 1)));
    if (!minutes || !seconds) return std::nullopt;
    return *minutes * 60.0 + *seconds;
}

}  // namespace rhombel::midiout
