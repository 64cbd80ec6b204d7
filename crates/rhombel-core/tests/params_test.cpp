/*
 * Checks the parameter table and the Params object that holds one value per table row. Names,
 * aliases included, lead to a row index, and set tests the value against that row's range before
 * storing it. Refusals come back as error values whose exact wording is part of the contract, with
 * control characters in names escaped. Curves go through the same kind of checks, but the knobs
 * tried here are all refused. Looking up an unknown name with get ends the process instead.
 */
#include "rhombel_core/params/params.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

namespace {

using rhombel_core::params::Bars;
using rhombel_core::params::COUNT;
using rhombel_core::params::Params;
using rhombel_core::params::TABLE;

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(ParamTable, RowsAreOrderedUniqueAndDefaultsInRange) {
    const char* first_names[] = {"drum_hardness", "drum_tuning", "drum_ring", "kick_tuning"};
    // Rows are addressed by number throughout these tests, so inserting or moving a row in the
    // table means changing the indices here too.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(TABLE[i].name, first_names[i]);
    EXPECT_EQ(TABLE[25].name, "drum_machine");
    EXPECT_EQ(TABLE[34].name, "eq_8k");
    EXPECT_EQ(TABLE[41].name, "gain");
    EXPECT_EQ(TABLE[43].name, "dynamics");
    std::set<std::string_view> names;
    for (const auto& row : TABLE) {
        // insert reports false for a name that is already present, which is how duplicates are
        // found.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // A NaN in any of the three columns fails these comparisons as well.
        EXPECT_LE(row.min, row.default_) << row.name;
        EXPECT_LE(row.default_, row.max) << row.name;
        EXPECT_FALSE(row.help.empty()) << row.name;
    }
    EXPECT_EQ(TABLE[15].min, 16);
    EXPECT_EQ(TABLE[15].max, 26);
    EXPECT_EQ(TABLE[15].default_, 22);
    EXPECT_EQ(TABLE[36].default_, 1.6);
    EXPECT_EQ(TABLE[39].max, 64);
}

TEST(Params, SetRefusesWithTheExactMessages) {
    struct Case {
        const char* name;
        double value;
        const char* error;  // nullptr: accepted
    };
    // Ranges include both ends: gain takes 12 and -40 but not 12.5. Values are shown in digits up
    // to 1e20, while 1e308 and 1e-7 take an exponent. Names are matched exactly, so a capital or a
    // leading blank makes them unknown.
    const Case cases[] = {
        {"gain", 12, nullptr},
        {"gain", -40, nullptr},
        {"gain", 12.5, "parameter 'gain' = 12.5 out of range [-40, 12]"},
        {"gain", -40.25, "parameter 'gain' = -40.25 out of range [-40, 12]"},
        {"drum_tuning", INF, "parameter 'drum_tuning' = inf out of range [-12, 12]"},
        {"drum_tuning", -INF, "parameter 'drum_tuning' = -inf out of range [-12, 12]"},
        {"drum_ring", std::nan(""), "parameter 'drum_ring' = NaN out of range [0.25, 4]"},
        {"room_size", 2, "parameter 'room_size' = 2 out of range [0, 1]"},
        // A value far out of range reads short, not as hundreds of digits.
        {"drum_tuning", 1e308, "parameter 'drum_tuning' = 1e308 out of range [-12, 12]"},
        {"gain", -1.5e300, "parameter 'gain' = -1.5e300 out of range [-40, 12]"},
        {"gain", 1e20, "parameter 'gain' = 100000000000000000000 out of range [-40, 12]"},
        {"drum_ring", 1e-7, "parameter 'drum_ring' = 1e-7 out of range [0.25, 4]"},
        {"drum_ring", 5e-324, "parameter 'drum_ring' = 5e-324 out of range [0.25, 4]"},
        {"Gain", 0, "unknown parameter 'Gain' (see `rhombel-cli params`)"},
        {" gain", 0, "unknown parameter ' gain' (see `rhombel-cli params`)"},
        {"", 0, "unknown parameter '' (see `rhombel-cli params`)"},
        // A name from a file or the network stays on one line.
        {"kick\nring\r\t\x1b\x7f", 0, "unknown parameter 'kick\\nring\\r\\t\\u{1b}\\u{7f}' (see `rhombel-cli params`)"},
        {"pattern", std::nan(""), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Params p;
        // A refused set must leave the object as it was, so a copy is kept for comparison.
        const Params before = p;
        const auto r = p.set(c.name, c.value);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(p, before);
        } else {
            // The error is read only if the check fails, because the macro skips the streamed
            // message on success.
            EXPECT_TRUE(r) << r.error();
        }
    }
}

// room and reverb_mix both lead to the row reverb_amount: what is written under one name is read
// back under another. Aliases are case-sensitive like the names.
TEST(Params, AliasesReachTheirRows) {
    Params p;
    ASSERT_TRUE(p.set("room", 0.3));
    EXPECT_EQ(p.get("reverb_amount"), 0.3);
    ASSERT_TRUE(p.set("reverb_mix", 0.7));
    EXPECT_EQ(p.get("room"), 0.7);
    ASSERT_TRUE(p.set("reverb_size", 0.9));
    EXPECT_EQ(p.get("room_size"), 0.9);
    EXPECT_EQ(Params::index("room"), Params::index("reverb_amount"));
    EXPECT_FALSE(Params::index("Room"));
}

// The name "pattern" is accepted with any value, even NaN, which a ranged parameter refuses. The
// object must still equal a new one afterwards.
TEST(Params, PatternStoresNothing) {
    Params p;
    ASSERT_TRUE(p.set("pattern", std::nan("")));
    ASSERT_TRUE(p.set("pattern", 5));
    EXPECT_EQ(p, Params{});
}

TEST(Params, PresetDefaultIsTheDefaultColumn) {
    const auto p = rhombel_core::params::preset("default");
    ASSERT_TRUE(p);
    for (std::size_t i = 0; i < COUNT; ++i) EXPECT_EQ(p->at(i), TABLE[i].default_);
    EXPECT_TRUE(p->curves().empty());
    const auto bad = rhombel_core::params::preset("Default");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "unknown preset 'Default' (see `rhombel-cli presets`)");
    // The newline is escaped here as in the parameter messages, which keeps the error on one line.
    EXPECT_EQ(rhombel_core::params::preset("de\nfault").error(),
              "unknown preset 'de\\nfault' (see `rhombel-cli presets`)");
}

TEST(Params, CurveTextsAreRefusedInOrder) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The order of the checks shows in the rows: first the equals sign, then each number, then the
    // count of eight, and the knob last. "1,2,x,4" has too few bars as well, yet the bad number is
    // reported. The text is split at the first equals sign, so in "a=b=1" the part "b=1" fails as
    // a number. Blanks around the name and the numbers are dropped.
    const Case cases[] = {
        {"kick_ring", "expected knob=b1,...,b8, got 'kick_ring'"},
        {"kick_ring=1,2,3,4,5,6,7", "a curve has 8 bars (C1 to C8): 'kick_ring=1,2,3,4,5,6,7'"},
        {"kick_ring=1,2,3,4,5,6,7,8", "'kick_ring' takes no curve (no knob takes one yet)"},
        {" kick_ring = 1, 2,3,4,5,6,7,8 ", "'kick_ring' takes no curve (no knob takes one yet)"},
        {"kick_ring=1,2,x,4", "invalid number in 'kick_ring=1,2,x,4'"},
        {"kick_ring=1,2,3,4,5,6,7,8,9,x", "invalid number in 'kick_ring=1,2,3,4,5,6,7,8,9,x'"},
        {"kick_ring=", "invalid number in 'kick_ring='"},
        {"a=b=1", "invalid number in 'a=b=1'"},
        {"kick\nring", "expected knob=b1,...,b8, got 'kick\\nring'"},
        {"kick\nring=1,2", "a curve has 8 bars (C1 to C8): 'kick\\nring=1,2'"},
        {"kick\nring=1,2,3,4,5,6,7,8", "'kick\\nring' takes no curve (no knob takes one yet)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Params p;
        const auto r = p.apply_curve(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(p.curves().empty());
    }
    Params p;
    // Setting a curve directly, without any text to parse, gives the same refusal as the last
    // check above.
    const auto r = p.set_curve("gain", Bars{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "'gain' takes no curve (no knob takes one yet)");
}

TEST(Params, IterAndCopy) {
    Params p;
    ASSERT_TRUE(p.set("kick_size", 18));
    // The copy has its own values: the later change to 20 must not reach it.
    const Params copy = p;
    ASSERT_TRUE(p.set("kick_size", 20));
    EXPECT_EQ(copy.get("kick_size"), 18);
    const auto rows = copy.iter();
    ASSERT_EQ(rows.size(), COUNT);
    // Row 15 is the one whose range of 16 to 26 is checked at the top, which is why 18 and 20 are
    // accepted.
    EXPECT_EQ(rows[15].first->name, "kick_size");
    EXPECT_EQ(rows[15].second, 18);
    // iter hands out pointers into TABLE itself, in table order, not copies of the rows.
    EXPECT_EQ(rows[0].first, &TABLE[0]);
}

TEST(ParamsDeathTest, GetOutsideTheTableAborts) {
    const Params p;
    // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
    // so the abort does not end the test run.
    EXPECT_DEATH((void)p.get("nonsense"), "unknown param nonsense");
}

}  // namespace
