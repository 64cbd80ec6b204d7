#pragma once
// The fixed geometry of the two video shapes, in pixels from the top left; text sizes are
// em sizes in pixels.
#include <cstdint>

namespace rhombel::video::draw {

struct Layout {
    std::uint64_t width;
    std::uint64_t height;
    double margin;                // side margin of texts and the progress bar
    std::uint64_t header_height;  // rows of the header; the backdrop's top row
    std::uint64_t fade_end;       // where the fade under the header ends
    float second_size;
    float second_baseline;
    double bar_top;
    double bar_bottom;
    double lane_top;  // a note's lower edge at the look-ahead time; top of the octave lines
    double keyline;   // top row of the keyboard, where notes start to sound
    double keyboard_height;
    double look_ahead;  // seconds of music shown above the keyboard
    std::uint64_t tag_top;
    float tag_size;
    float tag_baseline;
    float address_size;
    float address_baseline;
    std::uint64_t icon_size;
    std::uint64_t icon_top;
    float made_with_size;
    float made_with_baseline;
    float card_address_size;
    float card_address_baseline;
    double glow_x, glow_y;
    double glow_rx, glow_ry;
    float title_max, title_min;
    float title_baseline;
    float card_name_max, card_name_min;
    float card_name_baseline;
    std::uint8_t landscape;
};

inline constexpr Layout VERTICAL{1080, 1920, 72,  312,  400, 34,   290, 330, 336, 300, 1500, 115,
                                 2.6,  1670, 32,  1742, 32,  1790, 150, 560, 40,  830, 54,   1040,
                                 540,  806,  700, 600,  84,  56,   236, 64,  44,  910, 0};

inline constexpr Layout LANDSCAPE{1920, 1080, 96,  190,  240, 30,   158, 186, 192, 200, 750, 180,
                                  2.0,  980,  28,  1034, 28,  1034, 130, 250, 36,  480, 48,  670,
                                  960,  480,  900, 520,  64,  44,   112, 60,  44,  556, 1};

}  // namespace rhombel::video::draw
