/*
 * Checks the conversion of doubles to text and back, one table of values and expected strings per
 * test. The writers differ in when they switch to an exponent, how they mark whole numbers and
 * what they make of infinities and NaN, so the tables cluster around those switching points. The
 * reader, parse, ties them together: text from a writer must give back the identical double, which
 * the tests compare exactly, without tolerance.
 */
#include "rhombel_core/numtext.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace nt = rhombel_core::numtext;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const double NOT_A_NUMBER = std::nan("");

// plain is a std::string because one row builds its text at run time: 1e300 written out is a 1 and
// 300 zeros.
struct Case {
    double v;
    std::string plain;
    const char* debug;
    const char* json;
};

// The neighbouring rows pin the limits. debug writes 0.0001 in digits but 1e-5 with an exponent,
// json still writes 0.00001 in digits and changes at 1e-6, and both change at 1e16. Both end whole
// numbers in ".0", and json has no text for infinities or NaN, so it gives null.
TEST(NumText, ThreeFormsAgreeWithTheirRules) {
    const Case cases[] = {
        {12, "12", "12.0", "12.0"},
        {-40, "-40", "-40.0", "-40.0"},
        {0.25, "0.25", "0.25", "0.25"},
        {0, "0", "0.0", "0.0"},
        {-0.0, "0", "0.0", "0.0"},  // no form writes a zero with a sign
        {22, "22", "22.0", "22.0"},
        {0.0001, "0.0001", "0.0001", "0.0001"},
        {0.00001, "0.00001", "1e-5", "0.00001"},
        {1e-5, "0.00001", "1e-5", "0.00001"},
        {1e-6, "0.000001", "1e-6", "1e-6"},
        {1.5e-7, "0.00000015", "1.5e-7", "1.5e-7"},
        {1e-7, "0.0000001", "1e-7", "1e-7"},
        {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
        {1e16, "10000000000000000", "1e16", "1e16"},
        {1.5e16, "15000000000000000", "1.5e16", "1.5e16"},
        {1e21, "1000000000000000000000", "1e21", "1e21"},
        {1e300, "1" + std::string(300, '0'), "1e300", "1e300"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
        {-2.5e-8, "-0.000000025", "-2.5e-8", "-2.5e-8"},
        {INF, "inf", "inf", "null"},
        {-INF, "-inf", "-inf", "null"},
        {NOT_A_NUMBER, "NaN", "NaN", "null"},
    };
    for (const auto& c : cases) {
        // The label is cut to 30 characters because the text for 1e300 runs to 301.
        SCOPED_TRACE(c.plain.substr(0, 30));
        EXPECT_EQ(nt::plain(c.v), c.plain);
        EXPECT_EQ(nt::debug(c.v), c.debug);
        EXPECT_EQ(nt::json(c.v), c.json);
    }
}

// Digits are used from 1e-6 up to just below 1e21: 1e20 is written out in full, 1e21 and 1e-7 take
// an exponent.
TEST(NumText, BriefFormTakesAnExponentWherePlainRunsLong) {
    const std::pair<double, const char*> cases[] = {
        {12, "12"},
        {-40, "-40"},
        {0.25, "0.25"},
        {-0.0, "0"},
        {0.000001, "0.000001"},
        {-0.0000015, "-0.0000015"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1e20, "100000000000000000000"},
        {123456789012345678901.0, "123456789012345680000"},
        {1e21, "1e21"},
        {-1.25e21, "-1.25e21"},
        {1e308, "1e308"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {INF, "inf"},
        {-INF, "-inf"},
        {NOT_A_NUMBER, "NaN"},
    };
    for (const auto& [v, want] : cases) {
        EXPECT_EQ(nt::brief(v), want);
        // NaN never equals itself, so non-finite values stay out of the round trip. The -0.0 row
        // passes although its sign is lost, since -0.0 == 0.0.
        if (std::isfinite(v)) {
            EXPECT_EQ(*nt::parse(nt::brief(v)), v) << want;
        }
    }
}

// Exact ties go to the even digit: 2.5 gives "2" and 3.5 gives "4". -0.05 is no tie, as the
// nearest double lies slightly beyond it, so it gives "-0.1". A value that rounds to zero drops
// its minus, and with sign set it gets a plus: -0.04 becomes "+0.0".
TEST(NumText, FixedDecimalsNeverWriteANegativeZero) {
    struct F {
        double v;
        int decimals;
        bool sign;
        const char* want;
    };
    const F cases[] = {
        {-12.5, 1, false, "-12.5"}, {0.25, 2, false, "0.25"}, {2.5, 0, false, "2"},           {3.5, 0, false, "4"},
        {-0.0, 1, false, "0.0"},    {-0.04, 1, false, "0.0"}, {-0.05, 1, false, "-0.1"},      {-0.4, 0, false, "0"},
        {-0.004, 2, false, "0.00"}, {-0.0, 1, true, "+0.0"},  {-0.04, 1, true, "+0.0"},       {0.0, 1, true, "+0.0"},
        {1.5, 1, true, "+1.5"},     {-1.5, 1, true, "-1.5"},  {-0.4, 0, true, "+0"},          {INF, 1, false, "inf"},
        {INF, 1, true, "+inf"},     {-INF, 1, true, "-inf"},  {NOT_A_NUMBER, 1, true, "NaN"},
    };
    for (const F& c : cases) EXPECT_EQ(nt::fixed(c.v, c.decimals, c.sign), c.want) << c.v << " " << c.decimals;
}

TEST(NumText, PlainTextReadsBackToTheSameDouble) {
    const double values[] = {0.1,      1.0 / 3.0, 6.907755, 2.2250738585072014e-308, 1.7976931348623157e308,
                             -123.456, 5e-324};
    // The values include the smallest normal double, the largest finite one and the smallest
    // subnormal, 5e-324, where a lost digit would show first.
    for (double v : values) {
        const auto back = nt::parse(nt::plain(v));
        ASSERT_TRUE(back) << nt::plain(v);
        EXPECT_EQ(*back, v);
        EXPECT_EQ(*nt::parse(nt::debug(v)), v);
        EXPECT_EQ(*nt::parse(nt::json(v)), v);
    }
}

TEST(NumText, ParseAcceptsNumbersAndRefusesTheRest) {
    struct P {
        const char* text;
        // An empty optional means that the text is refused.
        std::optional<double> want;
    };
    // The whole text must be a number: a blank on either side, a second sign or a hex prefix
    // refuses it. Overflow is not a refusal, since "1e999" reads as infinity.
    const P cases[] = {
        {"1", 1.0},
        {"+1.5", 1.5},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"inf", INF},
        {"-Infinity", -INF},
        {"1e999", INF},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"abc", std::nullopt},
        {"1,2", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        {"+", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nt::parse(c.text), c.want);
    }
    // NaN has its own check because the table's EXPECT_EQ would fail even for a correct result.
    const auto nan = nt::parse("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
