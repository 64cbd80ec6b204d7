#include "rhombel/live/panels.hpp"

namespace rhombel::live {
namespace {

constexpr std::string_view DRUMS[] = {"drum_hardness", "drum_tuning", "drum_ring",
                                      "drum_glide",    "snare_wires", "hit_variation"};
constexpr std::string_view PIECES[] = {"kick_tuning", "snare_tuning", "toms_tuning",  "kick_ring",   "snare_ring",
                                       "toms_ring",   "hihat_ring",   "cymbals_ring", "kick_muffle", "snare_muffle",
                                       "toms_muffle", "kick_beater",  "kick_size",    "toms_size"};
constexpr std::string_view MIX[] = {"kick_level", "snare_level", "hihat_level", "toms_level", "cymbals_level"};
constexpr std::string_view REVERB[] = {"reverb_amount",   "reverb_decay",      "reverb_size",
                                       "reverb_predelay", "reverb_brightness", "gain"};
constexpr std::string_view EQ[] = {"eq_63", "eq_125", "eq_250", "eq_500", "eq_1k", "eq_2k", "eq_4k", "eq_8k"};
constexpr std::string_view TOUCH[] = {"dynamic_range"};

}  // namespace

const std::array<Panel, PANEL_COUNT> PANELS = {{
    {"Drums", DRUMS},
    {"Pieces", PIECES},
    {"Mix", MIX},
    {"Reverb & output", REVERB},
    {"EQ", EQ},
    {"Touch", TOUCH},
}};

const Panel* panel_of(std::string_view code) noexcept {
    for (const Panel& p : PANELS)
        for (std::string_view k : p.knobs)
            if (k == code) return &p;
    return nullptr;
}

}  // namespace rhombel::live
