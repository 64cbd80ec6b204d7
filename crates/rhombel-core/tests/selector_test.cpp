/*
 * Tests how names are reduced to a plain form and how the space choices are found, applied and
 * recognised. Selector::find turns a loosely written name into a choice, apply writes its seven
 * values into a parameter set, and current goes the other way, from a parameter set back to the
 * matching choice or null. The tests take every entry of SPACE through apply and current, then
 * change single parameters to see which ones break the match.
 */
#include <string>

#include <gtest/gtest.h>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/selections/plain.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace {

using namespace rhombel_core;
using selections::Selector;

// No character's result depends on its neighbours: a word-aware lower-casing would turn the last
// of the three sigmas into its final form, CF 82. Full-width letters get lower case but stay
// full-width, so they do not become equal to ASCII ones.
TEST(Plain, MapsEachCharacterOnItsOwn) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"PLAYER_PERSPECTIVE", "playerperspective"},
        {"Room 2", "room2"},
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // no final-sigma rule
        {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82"},  // full-width AB
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // letters without case
        {"drum \xF0\x9F\xA5\x81 kit", "drumkit"},                  // a symbol goes
    };
    for (const auto& c : cases) EXPECT_EQ(selections::plain(c.in), c.want) << c.in;
}

// The whole name has to match once case, spaces and punctuation are ignored. "Scoring Stage 2"
// keeps its digit and finds nothing, and "plate" is not taken as part of "Pop Plate". A name with
// nothing left, such as two spaces, finds nothing either. "Off" is a reverb type, not a choice;
// the choice without a room is "Dry".
TEST(Selector, FindsByPlainName) {
    const struct {
        const char* name;
        const char* want;  // nullptr: nothing
    } cases[] = {
        {"scoring stage", "Scoring Stage"},
        {"Scoring-Stage", "Scoring Stage"},
        {"SCORINGSTAGE", "Scoring Stage"},
        {"Scoring Stage 2", nullptr},
        {"", nullptr},
        {"  ", nullptr},
        {"dry", "Dry"},
        {"Pop_Plate", "Pop Plate"},
        {"cavern!", "Cavern"},
        {"Concert Hall", "Concert Hall"},
        {"plate", nullptr},
        {"Off", nullptr},
    };
    for (const auto& c : cases) {
        const Selector* s = Selector::find(c.name);
        if (c.want == nullptr) {
            EXPECT_EQ(s, nullptr) << c.name;
        } else {
            // Asserted because the next line dereferences the pointer.
            ASSERT_NE(s, nullptr) << c.name;
            EXPECT_EQ(s->name, c.want);
        }
    }
}

// The values are in parameter units, so the Concert Hall's predelay is 22, not the 0.022 that a
// ReverbSpec holds.
TEST(Selector, ListOrderAndTheSevenValuesOfEveryChoice) {
    // space_level, reverb_amount, decay, size, predelay, brightness, character.
    const struct {
        const char* name;
        std::array<double, 7> values;
    } want[] = {
        {"Dry", {0, 0, 1.6, 0.5, 12, 0.5, 15}},
        {"Close", {0, 0.15, 0.4, 0.35, 0, 0.6, 1}},
        {"Player Perspective", {0, 0.2, 0.5, 0.15, 2, 0.5, 3}},
        {"Living Room", {0, 0.2, 0.7, 0.2, 3, 0.35, 4}},
        {"Studio", {0, 0.22, 0.9, 0.3, 6, 0.55, 6}},
        {"Pop Plate", {0, 0.25, 1.6, 0, 20, 0.8, 23}},
        {"Jazz Club", {0, 0.2, 0.8, 0.4, 5, 0.35, 9}},
        {"Chamber Hall", {0, 0.28, 1.8, 0.65, 16, 0.5, 12}},
        {"Concert Hall", {0, 0.3, 2.3, 0.85, 22, 0.45, 15}},
        {"Scoring Stage", {0, 0.26, 1.5, 0.7, 14, 0.55, 11}},
        {"Cathedral", {0, 0.35, 4, 1, 45, 0.3, 22}},
        {"Cavern", {0, 0.5, 7, 1, 50, 0.3, 28}},
    };
    // These follow the column order of the table above, and values() must return its pairs in that
    // same order.
    const char* keys[] = {"space_level",     "reverb_amount",     "reverb_decay",    "reverb_size",
                          "reverb_predelay", "reverb_brightness", "reverb_character"};
    // A shorter SPACE would be read past its end in the loop, so a size mismatch stops the test
    // here.
    ASSERT_EQ(selections::SPACE.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const Selector& s = selections::SPACE[i];
        EXPECT_EQ(s.name, want[i].name);
        EXPECT_FALSE(s.description.empty());
        const auto v = s.values();
        for (std::size_t k = 0; k < 7; ++k) {
            EXPECT_EQ(v[k].first, keys[k]);
            EXPECT_EQ(v[k].second, want[i].values[k]) << s.name << " " << keys[k];
        }
        // Applying a choice is recognised as that choice.
        params::Params p;
        s.apply(p);
        // Compares addresses, so current() must return the entry inside SPACE itself, not a copy
        // or another entry with equal values.
        EXPECT_EQ(Selector::current(p.values()), &s) << s.name;
    }
}

TEST(Selector, RecognisesTheChoiceInAParameterSet) {
    // A failed ASSERT_TRUE in here leaves only the lambda; the test goes on with the parameter
    // unchanged by this helper.
    const auto set = [](params::Params& p, const char* key, double v) { ASSERT_TRUE(p.set(key, v)) << key; };
    {
        // A room that is off is Dry, whatever its settings.
        params::Params p;
        set(p, "reverb_amount", 0);
        set(p, "reverb_decay", 9);
        set(p, "reverb_character", 22);
        set(p, "reverb_size", 0.1);
        ASSERT_NE(Selector::current(p.values()), nullptr);
        // Character 22 is the Cathedral's room, yet the amount of 0 decides alone.
        EXPECT_EQ(Selector::current(p.values())->name, "Dry");
    }
    {
        params::Params p;
        Selector::find("Cavern")->apply(p);
        EXPECT_EQ(p.get("reverb_amount"), 0.5);
        EXPECT_EQ(Selector::current(p.values())->name, "Cavern");
        set(p, "space_level", 4);
        // The choice sets space_level to 0, but the level takes no part in recognition, so 4 still
        // counts as the Cavern.
        EXPECT_EQ(Selector::current(p.values())->name, "Cavern");
        set(p, "reverb_decay", 7.001);
        // Values are compared with a small tolerance: 0.001 off the Cavern's decay of 7 is too
        // far, while 1e-10 off, below, still matches.
        EXPECT_EQ(Selector::current(p.values()), nullptr);
        set(p, "reverb_decay", 7 + 1e-10);
        EXPECT_EQ(Selector::current(p.values())->name, "Cavern");
    }
    {
        params::Params p;
        set(p, "space_level", 3);
        set(p, "eq_1k", 2);
        Selector::find("Close")->apply(p);
        // Applying does write space_level, from 3 back to 0, even though recognising a choice
        // ignores it.
        EXPECT_EQ(p.get("space_level"), 0);
        EXPECT_EQ(p.get("eq_1k"), 2) << "only the seven values change";
        EXPECT_EQ(p.get("reverb_character"), 1);
    }
    {
        // The Cavern's room with the Cathedral's amount matches neither.
        params::Params p;
        Selector::find("Cavern")->apply(p);
        set(p, "reverb_amount", 0.35);
        // Amount 0.35 rules out the Cavern's 0.5, and decay 7 rules out the Cathedral's 4. The
        // values must all fit one entry; the nearest one is not returned instead.
        EXPECT_EQ(Selector::current(p.values()), nullptr);
    }
}

}  // namespace
