// A photo's vivid colour: synthetic photos with a known dominant hue, the grey fallback,
// small spots ignored, and the Lab conversions.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel/video/palette/palette.hpp"

namespace {

using namespace rhombel::video;

double hue_of(const draw::Rgb& c) {
    const palette::Lab l = palette::lab(c.r, c.g, c.b);
    double h = std::atan2(l.b, l.a) * 180.0 / std::numbers::pi;
    return h < 0 ? h + 360 : h;
}

double chroma_of(const draw::Rgb& c) {
    const palette::Lab l = palette::lab(c.r, c.g, c.b);
    return std::hypot(l.a, l.b);
}

double hue_distance(double a, double b) {
    const double d = std::abs(a - b);
    return std::min(d, 360 - d);
}

// A 560 × 240 photo: `share` of it in `main` with slight noise, the rest grey; a spot of
// `spot` share in another colour.
std::vector<std::uint8_t> photo(draw::Rgb main, double share, draw::Rgb spot = {}, double spot_share = 0) {
    const std::size_t n = 560 * 240;
    std::vector<std::uint8_t> px(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        const double at = static_cast<double>(i) / n;
        draw::Rgb c{128, 128, 128};
        if (at < share) {
            c = main;
        } else if (at < share + spot_share) {
            c = spot;
        }
        const int noise = static_cast<int>(static_cast<std::uint32_t>(i * 2654435761u) >> 29) - 4;  // -4..3
        px[i * 3] = static_cast<std::uint8_t>(std::clamp(c.r + noise, 0, 255));
        px[i * 3 + 1] = static_cast<std::uint8_t>(std::clamp(c.g + noise, 0, 255));
        px[i * 3 + 2] = static_cast<std::uint8_t>(std::clamp(c.b + noise, 0, 255));
    }
    return px;
}

TEST(Palette, DominantHueWins) {
    struct Case {
        draw::Rgb main;
        double share;
    };
    const Case cases[] = {
        {{200, 40, 40}, 0.6},   // red
        {{40, 160, 60}, 0.4},   // green
        {{30, 80, 210}, 0.3},   // blue
        {{230, 200, 40}, 0.5},  // yellow
        {{150, 40, 170}, 0.2},  // purple
    };
    for (const Case& c : cases) {
        const draw::Rgb got = palette::vivid(photo(c.main, c.share));
        EXPECT_LT(hue_distance(hue_of(got), hue_of(c.main)), 6.0)
            << int(c.main.r) << "," << int(c.main.g) << "," << int(c.main.b) << " gave " << int(got.r) << ","
            << int(got.g) << "," << int(got.b);
        const double l = palette::lab(got.r, got.g, got.b).l;
        EXPECT_GE(l, 44.5);
        EXPECT_LE(l, 65.5);
    }
}

TEST(Palette, DarkColoursComeOutLighterAndPaleOnesMoreSaturated) {
    const draw::Rgb dark = palette::vivid(photo({60, 10, 10}, 0.8));
    EXPECT_GE(palette::lab(dark.r, dark.g, dark.b).l, 44.5);
    EXPECT_LT(hue_distance(hue_of(dark), hue_of({60, 10, 10})), 8.0);
    const draw::Rgb pale = palette::vivid(photo({190, 170, 200}, 0.8));
    EXPECT_GT(chroma_of(pale), 40.0);  // as far as the gamut allows at its hue
}

TEST(Palette, GreyEmptyOrTinySpotsGiveTheFallback) {
    const double h = 250 * std::numbers::pi / 180;
    const auto fallback = palette::rgb({60, 5 * std::cos(h), 5 * std::sin(h)});
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(palette::vivid(photo({128, 128, 128}, 1.0)), *fallback);
    EXPECT_EQ(palette::vivid({}), *fallback);
    // A vivid spot of 1.5% in a grey photo: under the 2% family share, ignored.
    EXPECT_EQ(palette::vivid(photo({128, 128, 128}, 0.0, {255, 0, 0}, 0.015)), *fallback);
    // A slightly blue grey.
    EXPECT_GT(fallback->b, fallback->r);
}

TEST(Palette, LabRoundTripsAndGamut) {
    for (const draw::Rgb c : {draw::Rgb{0, 0, 0}, draw::Rgb{255, 255, 255}, draw::Rgb{255, 0, 0},
                              draw::Rgb{12, 200, 99}, draw::Rgb{70, 150, 255}}) {
        const auto back = palette::rgb(palette::lab(c.r, c.g, c.b));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c);
    }
    EXPECT_FALSE(palette::rgb({50, 120, 0}).has_value());
    const palette::Lab white = palette::lab(255, 255, 255);
    EXPECT_NEAR(white.l, 100.0, 1e-3);
    EXPECT_NEAR(white.a, 0.0, 1e-2);
}

TEST(Palette, BinsAndClusters) {
    std::size_t samples = 0;
    // Three pixels in two bins; the bigger bin first.
    const std::vector<std::uint8_t> px = {10, 10, 10, 11, 12, 13, 200, 0, 0, 7};
    const auto bins = palette::groups(px, samples);
    EXPECT_EQ(samples, 3u);
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].weight, 2.0);
    const auto groups = palette::kmeans(bins, samples);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_NEAR(groups[0].share + groups[1].share, 1.0, 1e-12);
}

}  // namespace
