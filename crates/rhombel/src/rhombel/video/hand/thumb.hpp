#pragma once
// The Make video box's picture preview: the photo small (for the screen) and as the video
// covers its picture area (for the eyedropper), the part the video shows, and the colour
// a click on the preview takes. Arithmetic only; GUI thread (decoding blocks on the file).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rhombel/video/draw/look.hpp"
#include "rhombel/video/backdrop/small_picture.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::hand {

// The part of the video frame the picture fills: tall 1080 × 1188, wide 1920 × 560.
struct Area {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
[[nodiscard]] Area picture_area(bool landscape) noexcept;

// What shows through a picture's transparent parts: #0F1115, #15110F, #E9ECF0.
[[nodiscard]] draw::Rgb theme_background(draw::ThemeName theme) noexcept;

// The pixels of a picture scaled to cover an area, 3 bytes a pixel.
struct Cover {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint8_t> rgb;
};

struct Thumb {
    std::shared_ptr<void> texture;  // the GUI's texture of `small`, made on its first draw
    std::string path;
    backdrop::SmallPicture small;
    Cover cover;       // at most 12,000,000 pixels
    double scale = 1;  // k: the cover picture's size over `size` (below 1 when capped)
    Area size;         // the picture scaled to cover `area`, before the cap
    Area area;         // the area it was made for
    bool landscape = false;
    draw::ThemeName theme = draw::ThemeName::Vantle;
};

// The sizes of a thumb for an upright picture of `width` × `height`: `size` covers the
// area (each side at least the area's), `scale` and the cover picture's size obey the
// 12,000,000-pixel cap.
struct CoverSizes {
    Area size;
    double scale = 1;
    Area picture;
};
[[nodiscard]] CoverSizes cover_sizes(std::uint64_t width, std::uint64_t height, Area area) noexcept;

// Decodes the photo and makes its thumb for a shape and theme (the small picture with
// `small_picture`). The message of the failing step, or the cannot-be-read message.
[[nodiscard]] rhombel_core::Result<Thumb> make_thumb(const std::string& path, bool landscape, draw::ThemeName theme);

// Which way the shown part slides: across when the cover is wider than the area, else
// down when it is taller, else not at all (the whole picture is shown).
enum class CropAxis : std::uint8_t { None, Horizontal, Vertical };
[[nodiscard]] CropAxis crop_axis(const Thumb& thumb) noexcept;

// The shown part in cover pixels (left, top; the area's size) for a position 0..1000
// (clamped): the slack times position ÷ 1000, rounded half away from zero.
struct Window {
    std::uint64_t left = 0;
    std::uint64_t top = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
[[nodiscard]] Window shown_window(const Thumb& thumb, std::int64_t position) noexcept;

// The colour at (u, v) of the preview (0..1 across and down): the rounded mean of a
// square of about 5 cover pixels (scaled by the cap) around that point of the cover picture.
[[nodiscard]] draw::Rgb sample(const Thumb& thumb, double u, double v) noexcept;

// The position row's keys in one frame: 50 per arrow press (Right and Down up, Left and Up
// down) when any arrow was pressed, then End (1000) or Home (0). Not clamped.
[[nodiscard]] std::int64_t position_keys(std::int64_t value, int up, int down, bool home, bool end) noexcept;

}  // namespace rhombel::video::hand
