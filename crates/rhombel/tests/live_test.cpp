// The parameter labels and slider panels of the live program.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "rhombel/live/label.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel_core/params/params.hpp"

namespace {

using rhombel::live::label;
using rhombel::live::panel_of;
using rhombel::live::PANELS;

// Codes whose plain spelling would read badly have words of their own: eq_63 becomes "EQ 63 Hz".
// The fallback turns underscores into spaces and capitalises the first letter, so a_b_c gives "A b
// c", and an empty code stays empty.
TEST(LiveLabel, OwnWordsAndTheFallback) {
    const std::pair<const char*, const char*> cases[] = {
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
        {"kick_tuning", "Kick tuning"},
        {"space_level", "Space level"},
        {"gain", "Gain"},
        {"a_b_c", "A b c"},
        {"x", "X"},
        {"", ""},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(label(code), want) << code;
}

TEST(LivePanels, EveryKnobIsAParameterOnOnePanel) {
    // Names and sizes follow the order of PANELS and need one entry per panel, because the loop
    // below indexes both by the panel's position.
    const char* names[] = {"Drums", "Pieces", "Mix", "Reverb & output", "EQ", "Touch"};
    const std::size_t sizes[] = {6, 14, 5, 6, 8, 1};
    std::set<std::string> seen;
    for (std::size_t i = 0; i < PANELS.size(); ++i) {
        EXPECT_EQ(PANELS[i].name, names[i]);
        EXPECT_EQ(PANELS[i].knobs.size(), sizes[i]) << names[i];
        for (const auto knob : PANELS[i].knobs) {
            EXPECT_TRUE(rhombel_core::params::Params::index(knob)) << knob;
            // The insert reports false for a knob already seen, which catches one listed twice,
            // even within a single panel.
            EXPECT_TRUE(seen.insert(std::string(knob)).second) << knob << " is on two panels";
            // Addresses are compared, so panel_of must point into PANELS itself; an equal copy
            // would fail.
            EXPECT_EQ(panel_of(knob), &PANELS[i]);
        }
    }
    for (const char* outside : {"drum_machine", "reverb_character", "space_level", "dynamics"}) {
        EXPECT_EQ(panel_of(outside), nullptr) << outside;
        EXPECT_FALSE(seen.contains(outside));
    }
    // The panels hold 6 + 14 + 5 + 6 + 8 + 1 = 40 knobs, and the four outside make 44. A new
    // parameter needs a place on a panel or in the list above, with the 4 raised to match.
    EXPECT_EQ(seen.size() + 4, rhombel_core::params::COUNT);
    EXPECT_EQ(panel_of("dynamic_range")->name, "Touch");
    EXPECT_EQ(panel_of("gain")->name, "Reverb & output");
}

}  // namespace
