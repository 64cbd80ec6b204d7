#pragma once
// The window's own flat widgets: buttons, choosers, tick boxes, panel frames, labels and
// text measurement, all drawn through the toolkit's painter in points. GUI thread, inside
// a frame; each allocates only the text it lays out.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "rhombel/live/gui/base/fonts.hpp"

namespace rhombel::live::gui {

// An 8-bit sRGB colour with unmultiplied alpha.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Colour&) const = default;
    // The toolkit's packed form.
    [[nodiscard]] ImU32 packed() const { return IM_COL32(r, g, b, a); }
};

// 0xRRGGBB, opaque.
[[nodiscard]] constexpr Colour rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
            255};
}

// Each of red, green and blue raised by `by`, stopping at 255; alpha 255.
[[nodiscard]] Colour raised(Colour c, int by);
// Each channel, alpha included, times 0.7, rounded: the border of an accented frame.
[[nodiscard]] Colour dimmed_border(Colour accent);
// A face colour for a pressed (+44), hovered (+22) or resting control.
[[nodiscard]] Colour face(Colour fill, bool held, bool hovered);

// A rectangle in points: (left, top, right, bottom).
struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] float width() const { return right - left; }
    [[nodiscard]] float height() const { return bottom - top; }
    [[nodiscard]] float cx() const { return (left + right) / 2; }
    [[nodiscard]] float cy() const { return (top + bottom) / 2; }
};

// A widget id salt: a text, or a text with a number for controls repeated in a list.
struct Salt {
    std::string_view text;
    std::uint64_t n = 0;
    bool numbered = false;
    Salt(const char* t) : text(t) {}
    Salt(std::string_view t) : text(t) {}
    Salt(std::string_view t, std::uint64_t number) : text(t), n(number), numbered(true) {}
};

// What the widgets draw with: the fonts and the painter of the current window area.
struct Ui {
    Fonts& fonts;
    ImDrawList* painter;
};

// Text placement around a point: the point is the left edge, the centre or the right
// edge, and always the vertical centre.
enum class Align : std::uint8_t { Left, Centre, Right };

// The laid-out width of a text in a font, in points, without wrapping.
[[nodiscard]] float width(Ui& ui, std::string_view text, Family family, float size);
[[nodiscard]] float text_width(Ui& ui, std::string_view text, ImFont* font);

// Paints a text at a point, aligned as asked; returns its rectangle.
Rect text_at(Ui& ui, float x, float y, Align align, std::string_view text, Family family, float size, Colour colour);

// The text at (left, vertical centre) of the rectangle, clipped to it, unwrapped.
void words_in(Ui& ui, Rect r, std::string_view text, Family family, float size, Colour colour);

// The longest start of `text` (whole characters) that fits `room` with "…" after it; the
// whole text when it fits as it is.
[[nodiscard]] std::string shortened(std::string_view text, float room,
                                    const std::function<float(std::string_view)>& measure);
// The text at (left, vertical centre) of the rectangle, on one line: shortened to end in
// "…" where it is wider than the rectangle, the whole text then shown as the tip while the
// pointer is over it. Registers no control, so a click there reaches what lies under it.
// Returns the text drawn.
std::string fitted_words(Ui& ui, Rect r, std::string_view text, Family family, float size, Colour colour);

// The lines of `text` wrapped at `room` points in `font`, broken only at spaces: a number
// ("4.0") or a name joined by no-break spaces stays whole. A word wider than `room` is left
// on a line of its own. A line break in the text breaks no line: it is a character of its
// word, shown escaped as every drawn text shows it.
[[nodiscard]] std::vector<std::string> broken_at_spaces(const ImFont* font, std::string_view text, float room);
// The toolkit's unformatted text in the current font at the layout cursor, on one line, or,
// where a wrap position is set (PushTextWrapPos), on the lines `broken_at_spaces` gives,
// each handed to the toolkit alone.
void unformatted(std::string_view text);

// A toolkit button at the layout cursor: the text at 13 points in #D6DAE2, the fill,
// corners of radius 4, at least (text width + 26) x 26. True when clicked.
bool act(Ui& ui, std::string_view text, Colour fill);
// Whether the widgets drawn now react (false under an open box).
[[nodiscard]] bool area_enabled();
// The pointer lies in the rectangle (edges included) and the area reacts.
[[nodiscard]] bool pointer_over(Rect r);
// The toolkit's tooltip with a text, when the pointer is over the rectangle.
void tip_over(Ui& ui, Rect r, std::string_view text);
// A toolkit label at 12.5 points in #7E8694.
void hint(Ui& ui, std::string_view text);
// The toolkit's hover tip showing `text` at the window's reading size (13 points),
// wrapped at 600 points or at the window's width, so that it stays inside the window; it
// replaces a tip given earlier in the frame.
void tooltip(Ui& ui, std::string_view text);
// A 14-point tick box with its label at the layout cursor, taking (label + 20) x 20;
// true when clicked with the primary button.
bool tick(Ui& ui, bool on, std::string_view label);
void tick_mark(ImDrawList* painter, Rect square, bool on, bool hovered);

// A flat button at a rectangle: the face raised while hovered or held, the label
// centred 1 point above the middle at 13 points. True when clicked with the primary
// button (released over it).
bool button(Ui& ui, Salt id, Rect r, std::string_view label, Colour fill, Colour text);
// A button whose tip shows while the pointer is over it.
bool tip_button(Ui& ui, Salt id, Rect r, std::string_view label, Colour fill, Colour text, std::string_view tip);
// A list chooser's face showing a value with a down arrow; a value too long for it ends
// in "…", the full value then its tip. True when clicked.
bool chooser(Ui& ui, Salt id, Rect r, std::string_view shown, Colour text);
// A titled panel background, its border and title in the accent when one is given.
void frame(Ui& ui, Rect r, std::string_view title, const Colour* accent);

// The program's icon as a texture of the current context; decoded and loaded once per
// toolkit context (with its OpenGL context current).
[[nodiscard]] ImTextureID icon();
// The icon's pixels: 256 x 256 RGBA, straight alpha (1 x 1 transparent when the stored
// picture does not decode).
struct IconPixels {
    int width = 1, height = 1;
    std::basic_string<std::uint8_t> rgba;
};
[[nodiscard]] IconPixels icon_pixels();
// Frees the icon's texture of the current toolkit context; before the context goes,
// with its OpenGL context current.
void drop_icon();

// An interactive area's state this frame.
struct Sense {
    bool clicked = false, hovered = false, held = false;
};
// Registers an interactive area at a rectangle under an id; disabled areas sense nothing.
Sense sense(Salt id, Rect r, bool enabled = true);

}  // namespace rhombel::live::gui
