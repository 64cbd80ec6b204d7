// Video texts: faces and fallbacks, whole-pixel advances, fitting by shrinking and then
// cutting, and where drawn text lands.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel/video/text/fonts.hpp"

namespace {

using rhombel::video::text::Fonts;

const Fonts& fonts() {
    static const Fonts f;
    return f;
}

TEST(VideoText, AdvancesAreWholePixels) {
    for (float size : {13.0f, 34.0f, 84.0f}) {
        float total = 0.0f;
        for (const auto& a : fonts().advances(1, size, "Falling notes")) {
            EXPECT_EQ(a.advance, static_cast<float>(static_cast<int>(a.advance)));
            total += a.advance;
        }
        EXPECT_EQ(total, fonts().width_of(1, size, "Falling notes"));
    }
    // ExtraBold is wider than SemiBold, and twice the size is about twice the width.
    EXPECT_GT(fonts().width_of(1, 40, "Wide words"), fonts().width_of(0, 40, "Wide words"));
    EXPECT_NEAR(fonts().width_of(0, 80, "Wide words"), 2 * fonts().width_of(0, 40, "Wide words"), 10);
}

TEST(VideoText, FitShrinksThenCuts) {
    const Fonts& f = fonts();
    const std::string title = "A song title";
    const float at84 = f.width_of(1, 84, title);
    // Fits at the largest size: unchanged.
    auto fitted = f.fit(title, 1, 84, 56, at84);
    EXPECT_EQ(fitted.text, title);
    EXPECT_EQ(fitted.size, 84);
    // One pixel too narrow: shrinks by 2 and stops there.
    fitted = f.fit(title, 1, 84, 56, at84 - 1);
    EXPECT_EQ(fitted.text, title);
    EXPECT_EQ(fitted.size, 82);
    // Odd distance between sizes: can end below the smallest (85, 83, ..., 55).
    fitted = f.fit(title, 1, 85, 56, 1);
    EXPECT_EQ(fitted.size, 55);
    // Equal sizes: never shrunk, only cut; the prefix is measured with its trailing space,
    // which is removed before the ellipsis.
    const float cut_width = f.width_of(0, 34, "A song \u2026");
    fitted = f.fit(title, 0, 34, 34, cut_width);
    EXPECT_EQ(fitted.size, 34);
    EXPECT_EQ(fitted.text, "A song\u2026");
    // Nothing fits with the ellipsis: the ellipsis alone, however wide.
    fitted = f.fit(title, 0, 34, 34, 1);
    EXPECT_EQ(fitted.text, "\u2026");
}

TEST(VideoText, FallbackFacesStandBehindTheBuiltInOnes) {
    const Fonts& f = fonts();
    // A Latin letter comes from the built-in face.
    EXPECT_EQ(f.face(0, U'A').face, 0u);
    EXPECT_NE(f.face(0, U'A').glyph, 0u);
    // A private-use character nobody has: the built-in face's missing glyph.
    EXPECT_EQ(f.face(1, U'\uE000').face, 1u);
    EXPECT_EQ(f.face(1, U'\uE000').glyph, 0u);
    if (f.has_face(3)) {
        // A shade block that only the fallback has.
        EXPECT_EQ(f.face(1, U'\u2593').face, 3u);
        // Ogham space mark U+1680 is white space: never looked up in the fallback.
        EXPECT_EQ(f.face(1, U'\u1680').face, 1u);
    }
    // Without fallbacks, characters the built-in face lacks draw as its missing glyph.
    const Fonts bare("/nonexistent");
    EXPECT_FALSE(bare.has_face(2));
    EXPECT_FALSE(bare.has_face(3));
    EXPECT_EQ(bare.face(1, U'\u2593').face, 1u);
    EXPECT_EQ(bare.face(1, U'\u2593').glyph, 0u);
}

// Columns with any pixel that is not black.
std::pair<std::size_t, std::size_t> inked_columns(const std::vector<std::uint8_t>& px, std::size_t w) {
    std::size_t lo = w;
    std::size_t hi = 0;
    for (std::size_t i = 0; i < px.size(); i += 3) {
        if (px[i] | px[i + 1] | px[i + 2]) {
            lo = std::min(lo, i / 3 % w);
            hi = std::max(hi, i / 3 % w);
        }
    }
    return {lo, hi};
}

TEST(VideoText, DrawPlacesAndClipsGlyphs) {
    const Fonts& f = fonts();
    const std::size_t w = 1080;
    const std::size_t h = 100;
    // Find a text of odd total width: centred at 540 it starts where an uncentred copy
    // at nearest(540 − total ÷ 2) does.
    std::string text = "Ti";
    while (static_cast<int>(f.width_of(0, 40, text)) % 2 == 0) {
        text += "i";
    }
    const float total = f.width_of(0, 40, text);
    std::vector<std::uint8_t> centred(w * h * 3, 0);
    std::vector<std::uint8_t> left(w * h * 3, 0);
    f.draw(centred, w, text, 0, 40, 540, 60, true, 0xFFFFFF);
    f.draw(left, w, text, 0, 40, static_cast<float>(540 - (total - 1) / 2), 60, false, 0xFFFFFF);
    EXPECT_EQ(centred, left);
    // Colour order: red in the lowest byte.
    std::vector<std::uint8_t> red(w * h * 3, 0);
    f.draw(red, w, "H", 1, 60, 10, 70, false, 0x0000FF);
    bool any = false;
    for (std::size_t i = 0; i < red.size(); i += 3) {
        any = any || red[i] == 255;
        ASSERT_EQ(red[i + 1], 0);
        ASSERT_EQ(red[i + 2], 0);
    }
    EXPECT_TRUE(any);
    // Past the right and bottom edges the glyphs are cut, never wrapped.
    std::vector<std::uint8_t> edge(w * h * 3, 0);
    f.draw(edge, w, "WWWW", 1, 80, static_cast<float>(w - 60), 120, false, 0xFFFFFF);
    const auto [lo, hi] = inked_columns(edge, w);
    EXPECT_GE(lo, w - 61);
    EXPECT_EQ(hi, w - 1);
}

}  // namespace
