#pragma once
// One drawn frame of the compare screen as styled text lines, and the clickable areas
// it records; the terminal library paints it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rhombel::compare {

// A colour: the terminal's default, one of the 16 named palette colours (black 0, red 1,
// green 2, yellow 3, blue 4, cyan 6, dark grey 8, white 15), or an RGB triple.
struct Colour {
    enum class Kind : std::uint8_t { Default, Named, Rgb } kind = Kind::Default;
    std::uint8_t index = 0;
    std::uint8_t r = 0, g = 0, b = 0;

    static constexpr Colour named(std::uint8_t i) { return Colour{Kind::Named, i}; }
    static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Colour{Kind::Rgb, 0, r, g, b};
    }
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour BLACK = Colour::named(0);
inline constexpr Colour RED = Colour::named(1);
inline constexpr Colour GREEN = Colour::named(2);
inline constexpr Colour YELLOW = Colour::named(3);
inline constexpr Colour BLUE = Colour::named(4);
inline constexpr Colour CYAN = Colour::named(6);
inline constexpr Colour DARK_GREY = Colour::named(8);
inline constexpr Colour WHITE = Colour::named(15);

struct Style {
    Colour fg;
    Colour bg;
    bool bold = false;
    friend bool operator==(const Style&, const Style&) = default;
};

struct Span {
    std::string text;  // UTF-8
    Style style;
};

using Line = std::vector<Span>;

// A cell rectangle; contains (c, r) when column <= c < column + width and row <= r < row + height.
struct Rect {
    std::uint16_t column = 0, row = 0, width = 0, height = 0;
    [[nodiscard]] bool contains(std::uint16_t c, std::uint16_t r) const noexcept {
        return c >= column && c - column < width && r >= row && r - row < height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A clickable area: a piece of the list or a version label.
struct Hit {
    Rect rect;
    enum class Kind : std::uint8_t { Piece, Version } kind = Kind::Piece;
    std::size_t index = 0;
};

// The terminal's full area and the lines drawn over it from its top, without wrapping:
// a line wider than the area is cut at its right edge, lines below its bottom are not shown.
struct Frame {
    std::uint16_t left = 0, top = 0, width = 80, height = 24;
    std::vector<Line> lines;
};

}  // namespace rhombel::compare
