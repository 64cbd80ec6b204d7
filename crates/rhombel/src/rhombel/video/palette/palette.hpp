#pragma once
// A photo's most vivid colour, for notes that take their colour from the backdrop: the
// pixels grouped in CIE L*a*b*, clustered with a weighted k-means, scored by chroma, by
// how much of the photo shares their hue and by lightness.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rhombel/video/draw/look.hpp"

namespace rhombel::video::palette {

struct Lab {
    double l = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// A 15-bit colour bin: the mean Lab of its samples and how many there were.
struct Bin {
    Lab mean;
    double weight = 0.0;
};

// A cluster: its Lab centre and its share of the sampled pixels (0..1).
struct Group {
    Lab centre;
    double share = 0.0;
};

// An sRGB byte colour as Lab (D65).
[[nodiscard]] Lab lab(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;

// Lab back to sRGB bytes, or nothing when any linear channel lies outside −0.001..1.001.
[[nodiscard]] std::optional<draw::Rgb> rgb(const Lab& colour) noexcept;

// Samples RGB bytes (every max(bytes ÷ 360000, 1)-th pixel) into 15-bit bins, sorted by
// count, largest first, ties by L, smallest first. `samples` receives the number taken.
[[nodiscard]] std::vector<Bin> groups(std::span<const std::uint8_t> rgb_bytes, std::size_t& samples);

// Ten rounds of weighted k-means over the bins (k = min(bins, 16), seeded by greatest
// distance × sqrt(weight)); the groups with a share above 0, in centre order.
[[nodiscard]] std::vector<Group> kmeans(const std::vector<Bin>& bins, std::size_t samples);

// The photo's vivid colour: bright and saturated enough to stand out; a slightly blue
// grey when nothing in the photo is colourful enough. Never fails; allocates.
[[nodiscard]] draw::Rgb vivid(std::span<const std::uint8_t> rgb_bytes);

}  // namespace rhombel::video::palette
