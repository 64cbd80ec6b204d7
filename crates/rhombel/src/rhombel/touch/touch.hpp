#pragma once
// The velocity curve: how hard a played note sounds. A plain value, copied freely;
// owned by the application's thread. Nothing here fails or allocates beyond the text form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rhombel::touch {

enum class Shape : std::uint8_t { Linear = 0, Light = 1, Heavy = 2, Fixed = 3, Custom = 4 };

struct ShapeLabel {
    Shape shape;
    std::string_view label;
};

// Every shape with its label, in order.
inline constexpr std::array<ShapeLabel, 5> SHAPES = {{{Shape::Linear, "Linear"},
                                                      {Shape::Light, "Light"},
                                                      {Shape::Heavy, "Heavy"},
                                                      {Shape::Fixed, "Fixed"},
                                                      {Shape::Custom, "Custom"}}};

// The first shape whose label equals the text byte for byte.
[[nodiscard]] std::optional<Shape> shape_named(std::string_view label) noexcept;
[[nodiscard]] std::string_view label_of(Shape shape) noexcept;

// The 128 output velocities indexed by incoming velocity (entry 0 unused).
using VelocityTable = std::array<std::uint8_t, 128>;

struct Touch {
    // The drawn curve's output at 1/8 .. 8/8; the curve starts at (0, 0).
    std::array<double, 8> points{0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0};
    double amount = 0.5;         // strength of Light and Heavy, 0..1
    std::uint8_t softest = 1;    // output for the softest input, 1..127
    std::uint8_t loudest = 127;  // output for the loudest input, 1..127
    Shape shape = Shape::Linear;
    bool all_notes = false;  // on: the curve shapes every note, not only the keyboard's

    // The curve's output (0..1) for an input x (clamped to 0..1).
    [[nodiscard]] double curve(double x) const noexcept;
    // curve at 1/8 .. 8/8.
    [[nodiscard]] std::array<double, 8> as_drawn() const noexcept;
    // The one-line text form, e.g. "linear 0.500 1 127 0.1250 ... 1.0000".
    [[nodiscard]] std::string text() const;
    // Reads a text form; nothing when it is not one.
    [[nodiscard]] static std::optional<Touch> from_text(std::string_view text);

    // The output velocity (1..127) for an incoming velocity.
    [[nodiscard]] std::uint8_t velocity(std::uint8_t v) const noexcept;
    // The mapping evaluated for 1..127; entry 0 stays 0.
    [[nodiscard]] VelocityTable table() const noexcept;

    // The curve after the user picks a shape: Light/Heavy from another shape reset the
    // amount to 0.5; Custom starts its drawing from the curve in force.
    [[nodiscard]] Touch with_shape(Shape picked) const noexcept;

    friend bool operator==(const Touch&, const Touch&) = default;
};

}  // namespace rhombel::touch
