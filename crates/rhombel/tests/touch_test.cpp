/*
 * Checks how a note's velocity is mapped through a shape's curve onto the range from softest to
 * loudest, singly and as a table. The tests build Touch values directly or from text and share no
 * state. Fields set directly bypass the parser, so out-of-range ones show what the mapping itself
 * tolerates, while the text tests show what from_text clamps and what it refuses. The last test
 * covers changing the shape of an existing Touch.
 */
#include "rhombel/touch/touch.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using rhombel::touch::Shape;
using rhombel::touch::Touch;

Touch make(Shape shape, double amount = 0.5, std::uint8_t softest = 1, std::uint8_t loudest = 127) {
    Touch t;
    t.shape = shape;
    t.amount = amount;
    t.softest = softest;
    t.loudest = loudest;
    return t;
}

// Entry 0 stays 0 although softest is 1, since a MIDI note-on with velocity 0 means note-off and
// must not become a sounding note.
TEST(Touch, DefaultMapsEveryVelocityToItself) {
    const auto table = Touch{}.table();
    EXPECT_EQ(table[0], 0);
    for (unsigned v = 1; v < 128; ++v) EXPECT_EQ(table[v], v);
}

TEST(Touch, VelocityMappingCases) {
    struct Case {
        Touch touch;
        std::uint8_t in;
        std::uint8_t out;
    };
    // Flat at 0 up to the seventh point, then rising to 1. The integer division in its first case
    // gives velocity 111, so x is 110 / 126, about 0.873, just inside the flat part.
    Touch custom = make(Shape::Custom);
    custom.points = {0, 0, 0, 0, 0, 0, 0, 1};
    Touch over = make(Shape::Custom);
    over.points = {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5};
    // Input 64 is the handy middle: (64 - 1) / 126 is exactly 0.5, so the expected values follow
    // from the curve at one half.
    const Case cases[] = {
        {make(Shape::Heavy), 64, 33},       // 1 + 126 * 0.25 = 32.5 -> 33
        {make(Shape::Heavy, 1.0), 64, 9},   // 1 + 126 * 0.5^4 = 8.875
        {make(Shape::Light), 64, 90},       // 1 + 126 * sqrt(0.5) = 90.1
        {make(Shape::Light, 0.0), 64, 64},  // amount 0 is linear
        {make(Shape::Fixed, 0.5, 50, 100), 1, 100},
        {make(Shape::Fixed, 0.5, 50, 100), 127, 100},
        {make(Shape::Linear, 0.5, 0, 200), 1, 1},      // softest 0 reads as 1
        {make(Shape::Linear, 0.5, 0, 200), 127, 127},  // loudest 200 reads as 127
        {make(Shape::Linear, 0.5, 127, 1), 1, 127},    // inverted
        {make(Shape::Linear, 0.5, 127, 1), 127, 1},
        {make(Shape::Linear), 200, 127},  // above 127 reads as 127
        {custom, 1 + 126 * 7 / 8, 1},     // x = 0.875: still 0
        {custom, 127, 127},
        {over, 64, 127},  // clamped to 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.touch.text() + " in " + std::to_string(c.in));
        EXPECT_EQ(c.touch.velocity(c.in), c.out);
    }
}

// The eight points sit at x = 1/8 to 8/8. 0.9375 is halfway between the last two, whose values are
// 0 and 1, hence 0.5.
TEST(Touch, CustomCurveJoinsThePoints) {
    Touch t = make(Shape::Custom);
    t.points = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(t.curve(0.5), 0.0);
    EXPECT_EQ(t.curve(0.875), 0.0);
    EXPECT_NEAR(t.curve(0.9375), 0.5, 1e-12);
    EXPECT_EQ(t.curve(1.0), 1.0);
    EXPECT_EQ(t.curve(-3), 0.0);
    EXPECT_EQ(t.curve(std::nan("")), 1.0);  // matches no segment: the eighth point
    // The drawn form samples the curve at the same eight places: index 3 is x = 0.5, and 0.5
    // squared is 0.25.
    const auto drawn = make(Shape::Heavy).as_drawn();
    EXPECT_DOUBLE_EQ(drawn[3], 0.25);
    EXPECT_DOUBLE_EQ(drawn[7], 1.0);
}

// Text keeps three decimals of the amount and four of a point, so 0.3333 comes back as 0.333 while
// these points survive exactly.
TEST(Touch, TextRoundTrips) {
    EXPECT_EQ(Touch{}.text(), "linear 0.500 1 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000");
    Touch t = make(Shape::Custom, 0.3333, 10, 120);
    t.points = {0.1, 0.2, 0.25, 0.3, 0.5, 0.6, 0.9, 0.95};
    t.all_notes = true;
    EXPECT_EQ(t.text(), "custom 0.333 10 120 0.1000 0.2000 0.2500 0.3000 0.5000 0.6000 0.9000 0.9500 all");
    const auto back = Touch::from_text(t.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->shape, Shape::Custom);
    EXPECT_EQ(back->amount, 0.333);
    EXPECT_EQ(back->points, t.points);
    EXPECT_TRUE(back->all_notes);
    // Whole values can be compared here because 0.25 and the default points lose nothing to the
    // rounding.
    for (auto shape : {Shape::Linear, Shape::Light, Shape::Heavy, Shape::Fixed}) {
        const auto r = Touch::from_text(make(shape, 0.25, 3, 99).text());
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, make(shape, 0.25, 3, 99));
    }
}

TEST(Touch, FromTextReadsAndRefuses) {
    struct Case {
        const char* text;
        bool read;
    };
    const char* tail = " 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8";
    const auto with = [&](const char* head) { return std::string(head) + tail; };
    const std::string cases_text[] = {
        with("HEAVY 0.5 1 127"),               // capitals read
        with("  heavy\t0.5 1 127") + "  ",     // white space runs
        with("heavy\u00a00.5 1 127"),          // Unicode white space
        with("heavy 0.5 +1 127"),              // a plus sign
        with("heavy 2 1 127") + " all extra",  // amount clamped, extras ignored
        with("heavy 0.5 0 127"),               // softest 0
        with("heavy inf 1 127"),               // infinite amount
        with("heavy NaN 1 127"),
        with("heavy 0.5 1 128"),
        with("heavy 0.5 -1 127"),
        with("heavy 0.5 1 300"),
        with("sideways 0.5 1 127"),
        "heavy 0.5 1 127 0.1 0.2 0.3 0.4 0.5 0.6 0.7",  // eleven numbers
        "heavy 0.5 1 127 0.1 0.2 0.3 0.4 0.5 0.6 0.7 x",
        "heavy 0.5 1 127 0.1 0.2 0.3 0.4 0.5 0.6 0.7 NaN",  // a point that is not a number
        "",
    };
    // Paired with cases_text by index, so a case added there needs its answer at the same place
    // here.
    const bool want[] = {true,  true,  true,  true,  true,  false, false, false,
                         false, false, false, false, false, false, false, false};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(cases_text[i]);
        EXPECT_EQ(Touch::from_text(cases_text[i]).has_value(), want[i]);
    }
    // Finite values out of range are pulled to the nearest end, unlike a velocity bound, which is
    // refused. The thirteenth word sets all_notes.
    const auto clamped = Touch::from_text("heavy 2 1 127 -1 0.2 0.3 0.4 0.5 0.6 0.7 1.5 all extra");
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->amount, 1.0);
    EXPECT_EQ(clamped->points[0], 0.0);
    EXPECT_EQ(clamped->points[7], 1.0);
    EXPECT_TRUE(clamped->all_notes);
    // Shape names are read in any case but "all" is not: "ALL" counts as an ignored extra, not an
    // error.
    const auto caps = Touch::from_text(with("light 0.5 1 127") + " ALL");
    ASSERT_TRUE(caps);
    EXPECT_FALSE(caps->all_notes);
    EXPECT_EQ(caps->shape, Shape::Light);
}

// The amount carries over from Light or Heavy, but leaving Linear resets it to 0.5.
TEST(Touch, PickingAShape) {
    Touch light = make(Shape::Light, 0.8);
    EXPECT_EQ(light.with_shape(Shape::Heavy).amount, 0.8);
    EXPECT_EQ(make(Shape::Linear, 0.8).with_shape(Shape::Heavy).amount, 0.5);
    // Switching to Custom starts from the curve in use: point 3 holds Heavy's 0.25, not the
    // default 0.5.
    const Touch custom = make(Shape::Heavy, 0.5, 5, 120).with_shape(Shape::Custom);
    EXPECT_EQ(custom.shape, Shape::Custom);
    EXPECT_DOUBLE_EQ(custom.points[3], 0.25);
    EXPECT_EQ(custom.softest, 5);
    EXPECT_EQ(make(Shape::Heavy, 0.7).with_shape(Shape::Fixed).amount, 0.7);
    // Unlike from_text, this lookup needs the exact capitalised name.
    EXPECT_EQ(rhombel::touch::shape_named("Heavy"), Shape::Heavy);
    EXPECT_FALSE(rhombel::touch::shape_named("heavy"));
}

}  // namespace
