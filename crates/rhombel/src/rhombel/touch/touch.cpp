/*
 * Maps incoming note velocities through a shaped curve and converts that curve to and from one
 * line of text. curve() works on 0..1 and is the base for the rest: velocity() scales its input
 * and output to MIDI's 1..127, table() tabulates velocity(), and as_drawn() samples the curve at
 * eighths, which with_shape() uses to seed a custom drawing. from_text() splits on Unicode white
 * space and builds a Touch only when every required field passes its check.
 */
#include "rhombel/touch/touch.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "rhombel_core/numtext.hpp"

namespace rhombel::touch {
namespace {

// Not-a-number passes through unchanged; velocity() turns such a result into 1.
double clamp01(double x) noexcept {
    if (std::isnan(x)) return x;
    return std::clamp(x, 0.0, 1.0);
}

// Length of the Unicode white-space character at the start of s (UTF-8), or 0.
std::size_t white_space_at(std::string_view s) noexcept {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    const unsigned c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3) {
        // Joins the payload bits of a three-byte sequence: E3 80 80 gives 0x3000. The lead and
        // continuation bits are checked next, before the value counts.
        const unsigned cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if ((c & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80 &&
            (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
             cp == 0x205F || cp == 0x3000))
            return 3;
    }
    return 0;
}

// The pieces are views into s, so its text must outlive them. Runs of white space give no empty
// pieces.
std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t ws = white_space_at(s.substr(i));
        if (ws > 0) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
            i += ws;
        } else {
            if (start == std::string_view::npos) start = i;
            ++i;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<Shape> shape_named(std::string_view label) noexcept {
    for (const auto& s : SHAPES)
        if (s.label == label) return s.shape;
    return std::nullopt;
}

std::string_view label_of(Shape shape) noexcept {
    for (const auto& s : SHAPES)
        if (s.shape == shape) return s.label;
    return SHAPES[0].label;
}

double Touch::curve(double x) const noexcept {
    x = clamp01(x);
    const double a = std::clamp(amount, 0.0, 1.0);
    switch (shape) {
        case Shape::Linear: return x;
        // The exponent is 1 at amount 0 (a straight line) and 1/4 at amount 1. At 0.5 it is 1/2,
        // so x = 0.25 gives 0.5; Heavy at 0.5 squares instead, giving 0.0625.
        case Shape::Light: return std::pow(x, std::pow(2.0, -2 * a));
        case Shape::Heavy: return std::pow(x, std::pow(2.0, 2 * a));
        case Shape::Fixed: return 1.0;
        case Shape::Custom:
            for (int k = 1; k <= 8; ++k) {
                if (x <= k / 8.0) {
                    // Straight line between neighbouring points. For x = 0.3125, k is 3; with
                    // points[1] = 0.2 and points[2] = 0.6, y = 0.2 + 0.0625 * 0.4 / 0.125 = 0.4.
                    const double p0 = k == 1 ? 0.0 : points[static_cast<std::size_t>(k - 2)];
                    const double p1 = points[static_cast<std::size_t>(k - 1)];
                    const double y = p0 + (x - (k - 1) / 8.0) * (p1 - p0) / (1.0 / 8.0);
                    return clamp01(y);
                }
            }
            // Only a not-a-number x gets here, since a clamped x is at most 8/8.
            return points[7];
    }
    return x;
}

std::array<double, 8> Touch::as_drawn() const noexcept {
    std::array<double, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = curve(static_cast<double>(i + 1) / 8.0);
    return out;
}

std::string Touch::text() const {
    std::string label(label_of(shape));
    for (char& c : label) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string out = fmt::format("{} {} {} {}", label, rhombel_core::numtext::fixed(amount, 3), softest, loudest);
    for (double p : points) out += " " + rhombel_core::numtext::fixed(p, 4);
    if (all_notes) out += " all";
    return out;
}

std::optional<Touch> Touch::from_text(std::string_view text) {
    const auto tokens = split_white_space(text);
    // Twelve are required: label, amount, softest, loudest and eight points. A thirteenth counts
    // only when it is exactly "all".
    if (tokens.size() < 12) return std::nullopt;
    Touch t;
    bool found = false;
    for (const auto& s : SHAPES)
        if (equals_ascii_nocase(tokens[0], s.label)) {
            t.shape = s.shape;
            found = true;
            break;
        }
    if (!found) return std::nullopt;
    const auto amount = rhombel_core::numtext::parse(tokens[1]);
    if (!amount || !std::isfinite(*amount)) return std::nullopt;
    const auto softest = rhombel_core::numtext::parse_unsigned(tokens[2], 255);
    const auto loudest = rhombel_core::numtext::parse_unsigned(tokens[3], 255);
    if (!softest || !loudest || *softest < 1 || *softest > 127 || *loudest < 1 || *loudest > 127) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto p = rhombel_core::numtext::parse(tokens[4 + i]);
        // A point that is not a number would silence the notes it reaches: refused.
        if (!p || std::isnan(*p)) return std::nullopt;
        t.points[i] = std::clamp(*p, 0.0, 1.0);
    }
    t.all_notes = tokens.size() >= 13 && tokens[12] == "all";
    t.amount = std::clamp(*amount, 0.0, 1.0);
    t.softest = static_cast<std::uint8_t>(*softest);
    t.loudest = static_cast<std::uint8_t>(*loudest);
    return t;
}

std::uint8_t Touch::velocity(std::uint8_t v) const noexcept {
    const double vin = std::min<unsigned>(v, 127);
    // The fields are public and may hold anything, so 0 is taken as 1 and values above 127 as 127.
    const auto limit = [](std::uint8_t b) { return b == 0 ? 1.0 : (b > 127 ? 127.0 : double(b)); };
    const double s = limit(softest), l = limit(loudest);
    // With the default Touch, v = 64 gives x = 63 / 126 = 0.5 and an output of 1 + 126 * 0.5 = 64.
    // v = 0 gives a negative x, which curve() clamps to 0. A softest above loudest turns the curve
    // upside down.
    const double y = curve((vin - 1) / 126.0);
    const double out = std::round(s + (l - s) * y);
    // A value that is not a number (a curve built elsewhere) ends as the lowest velocity.
    if (!(out >= 1)) return 1;
    return static_cast<std::uint8_t>(std::min(out, 127.0));
}

VelocityTable Touch::table() const noexcept {
    VelocityTable t{};
    for (unsigned v = 1; v < 128; ++v) t[v] = velocity(static_cast<std::uint8_t>(v));
    return t;
}

Touch Touch::with_shape(Shape picked) const noexcept {
    Touch t = *this;
    const auto light_or_heavy = [](Shape s) { return s == Shape::Light || s == Shape::Heavy; };
    // Switching between Light and Heavy keeps the amount.
    if (light_or_heavy(picked) && !light_or_heavy(shape)) t.amount = 0.5;
    // as_drawn() runs on this object, which still has the old shape, so the drawing starts from
    // the curve being left.
    if (picked == Shape::Custom) t.points = as_drawn();
    t.shape = picked;
    return t;
}

}  // namespace rhombel::touch
