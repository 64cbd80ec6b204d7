#pragma once
// The frame painter of song videos: falling note bars over an 88-key keyboard, a header
// with the title, a progress bar, a tag strip, an optional backdrop photo, and the end
// card. Everything that does not move is prepared once; a frame only copies and fills.
#include <array>
#include <cstdint>
#include <string_view>

#include "rhombel/product/product.hpp"
#include "rhombel/video/draw/layout.hpp"
#include "rhombel/video/draw/look.hpp"
#include "rhombel/video/draw/picture.hpp"
#include "rhombel/video/song/song.hpp"
#include "rhombel/video/text/fonts.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::draw {

// The web address drawn in the tag strip and on the end card: the maker's domain.
inline constexpr std::string_view WEB_ADDRESS = product::MAKER_DOMAIN;

// The least time a note is shown for: a shorter one (a drum hit of no length, as drum
// files often have) falls as a bar this long and lights its key for this long.
inline constexpr double LEAST_NOTE_SECONDS = 0.1;

// One colour for each painting role, from the theme.
struct Colours {
    std::uint32_t background;
    std::uint32_t octave_lines;
    std::uint32_t keyline_strips;
    std::uint32_t keyboard_bed;
    std::uint32_t white_keys;
    std::uint32_t black_keys;
    std::uint32_t channel_10_notes;
    std::uint32_t channel_11_notes;
    std::uint32_t notes;
    std::uint32_t title;
    std::uint32_t second_line;
    std::uint32_t progress_track;
    std::uint32_t progress_fill;
    std::uint32_t web_address;
    std::uint32_t glow;
};

// A theme's colours and its two numbers.
struct Theme {
    Colours colours;
    double glow_strength;
    double velocity_floor;
};

[[nodiscard]] const Theme& theme_of(ThemeName name) noexcept;

// Left x and width of a key (0, 0 outside the keyboard).
struct KeySpan {
    double left = 0.0;
    double width = 0.0;
};

class Painter {
public:
    // Prepares the painter: fonts, key geometry, the background (octave lines, or the
    // backdrop photo scaled to cover the lane, cropped at `position`, dimmed or blurred as
    // the look says), the header, the tag strip and the end card. Fails only on the
    // backdrop: the messages of `backdrop::open`, or the cannot-be-read message. Runs on the
    // video job's thread; allocates and may take a second for a large photo.
    [[nodiscard]] static rhombel_core::Result<Painter> make(song::Song song, Look look);

    // Paints the frame at `t` seconds of the song into `frame`, which must have the
    // layout's size (aborts otherwise). Each note counts as lasting at least
    // LEAST_NOTE_SECONDS. Every pixel is written. Allocates nothing; any
    // thread that owns the frame (the painter is only read).
    void scene(double t, Picture& frame) const noexcept;

    song::Song song;
    Look look;
    Picture background;
    std::vector<std::uint8_t> header;     // width × header_height × 3
    std::vector<std::uint8_t> tag_strip;  // rows tag_top to the bottom
    Picture card;                         // the end card, a full frame
    Layout layout;
    text::Fonts fonts;
    double glow_strength = 0.0;
    double velocity_floor = 0.0;
    Colours colours{};
    std::array<KeySpan, 128> keys{};
    double fall_speed = 0.0;  // pixels per second

private:
    Painter(song::Song song, Look look, const Layout& layout);
    [[nodiscard]] rhombel_core::Status prepare();
    [[nodiscard]] rhombel_core::Status paint_backdrop(const std::string& path);
    void prepare_texts();
    void prepare_card();
    [[nodiscard]] std::uint32_t base_colour(const song::Note& note) const noexcept;

    std::vector<std::uint8_t> fade_target_;  // one row of the background colour
};

}  // namespace rhombel::video::draw
