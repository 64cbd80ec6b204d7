#pragma once
// The reverb-type list: "Off" and the 28 rooms in display order, each with the six
// parameter values that choosing it sets. Plain data for choosers and listings.
#include <array>
#include <string_view>
#include <vector>

namespace rhombel_core::dsp {

struct ReverbType {
    std::string_view name;
    std::string_view description;
    // reverb_amount, reverb_decay, reverb_size, reverb_predelay (ms), reverb_brightness,
    // reverb_character (the room number).
    std::array<double, 6> values;
};

// The six parameter names that `ReverbType::values` holds, in the same order.
inline constexpr std::array<std::string_view, 6> REVERB_PARAMS = {
    "reverb_amount", "reverb_decay", "reverb_size", "reverb_predelay", "reverb_brightness", "reverb_character"};

// A newly built list of 29 entries: entry 0 is "Off" (amount 0, the other five at their
// parameter defaults), entries 1..28 the rooms in display order. Any thread; allocates.
[[nodiscard]] std::vector<ReverbType> reverb_types();

}  // namespace rhombel_core::dsp
