#pragma once
// Every painting choice of one song video.
#include <cstdint>
#include <optional>
#include <string>

namespace rhombel::video::draw {

enum class PictureLook : std::uint8_t { AsIs = 0, Dimmed = 1, BlurredDimmed = 2 };

enum class ThemeName : std::uint8_t { Vantle = 0, Warm = 1, Light = 2 };

// A colour as three bytes.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Look {
    std::string title;                   // the header's title
    std::string second_line;             // under the title; empty for none
    std::string tag;                     // the tag line ("Made with Rhombel", ...)
    std::optional<std::string> picture;  // the backdrop photo's path
    double position = 0.5;               // where the crop sits along the photo's excess: 0 left/top .. 1 right/bottom
    PictureLook picture_look = PictureLook::AsIs;
    std::optional<Rgb> note_colour;  // one colour for every note instead of the theme's
    bool tag_line = true;
    bool end_card = true;  // read by the encoder; the card is always prepared
    bool progress_bar = true;
    bool landscape = false;
    ThemeName theme = ThemeName::Vantle;
};

}  // namespace rhombel::video::draw
