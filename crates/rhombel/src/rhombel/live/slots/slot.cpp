/*
 * Gives slots, channel masks and layer presets the text or settings other code uses, with no state
 * kept between calls.
 */
#include "rhombel/live/slots/slot.hpp"

#include <string>

namespace rhombel::live {

std::string_view letter(std::size_t slot) {
    static constexpr std::string_view LETTERS[SLOT_COUNT] = {"A", "B", "C", "D"};
    if (slot >= SLOT_COUNT) rhombel_core::abort_with("a slot above D");
    return LETTERS[slot];
}

std::string channels_label(std::uint16_t channels) {
    std::string out;
    int c = 1;
    while (c <= 16) {
        if (((channels >> (c - 1)) & 1) == 0) {
            ++c;
            continue;
        }
        // Bit n - 1 stands for channel n, so bit end is the channel after end. The mask 0x37 gives
        // the runs 1 to 3 and 5 to 6, written "1-3,5,6".
        int end = c;
        while (end + 1 <= 16 && ((channels >> end) & 1) != 0) ++end;
        auto piece = [&](int n) {
            if (!out.empty()) out += ',';
            out += std::to_string(n);
        };
        if (end - c >= 2) {
            piece(c);
            out += '-';
            out += std::to_string(end);
        } else {
            for (int n = c; n <= end; ++n) piece(n);
        }
        c = end + 1;
    }
    return out;
}

LayerSettings settings_of(const LayerPreset& layer) noexcept {
    // Filled by position, so the order must follow the fields of LayerSettings.
    return LayerSettings{layer.level, layer.delay, layer.channels, layer.octave, 0};
}

}  // namespace rhombel::live
