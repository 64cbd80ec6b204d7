#include "rhombel/live/label.hpp"

#include <array>
#include <utility>

namespace rhombel::live {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> OWN = {{
    {"eq_63", "EQ 63 Hz"},
    {"eq_125", "EQ 125 Hz"},
    {"eq_250", "EQ 250 Hz"},
    {"eq_500", "EQ 500 Hz"},
    {"eq_1k", "EQ 1 kHz"},
    {"eq_2k", "EQ 2 kHz"},
    {"eq_4k", "EQ 4 kHz"},
    {"eq_8k", "EQ 8 kHz"},
    {"drum_hardness", "Stick hardness"},
    {"drum_tuning", "Tuning"},
    {"drum_ring", "Ring"},
    {"drum_glide", "Pitch glide"},
    {"hihat_ring", "Hi-hat ring"},
    {"hihat_level", "Hi-hat level"},
    {"toms_level", "Toms level"},
    {"cymbals_level", "Cymbals level"},
    {"reverb_predelay", "Reverb pre-delay"},
}};

}  // namespace

std::string label(std::string_view code) {
    for (const auto& [name, text] : OWN)
        if (name == code) return std::string(text);
    std::string out(code);
    for (char& c : out)
        if (c == '_') c = ' ';
    // Code names are ASCII; a first byte outside a-z is left as it is.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

}  // namespace rhombel::live
