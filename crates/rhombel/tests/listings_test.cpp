// The presets, params and selections listings: their exact text lines, and their JSON's
// layout, key order and values.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "rhombel/presets/built_in.hpp"
#include "rhombel/jobs/listings.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace {

using nlohmann::json;
namespace params = rhombel_core::params;

// Asks for the presets, params and selections listings as text and as JSON, and checks them
// against exact strings and against the tables of the program itself. Text is cut into lines and
// compared by position. JSON is looked at in two ways: as raw text for indents, key order and
// number forms, which parsing loses, and parsed for the values. Counts are asserted before lines
// or entries are indexed, so a short listing fails a check instead of being read past its end.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newline and adds no empty entry after a closing one: "a\nb\n" gives two
    // lines, so the counts below are of real lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Both texts must be found. npos is the largest value, so without the checks a missing b would
// pass as coming after a.
bool before(const std::string& text, const std::string& a, const std::string& b) {
    const auto pa = text.find(a), pb = text.find(b);
    return pa != std::string::npos && pb != std::string::npos && pa < pb;
}

TEST(PresetsListing, TextNamesTheDefaultAndTheBuiltIns) {
    const std::string text = rhombel::presets_listing(false);
    const auto l = lines(text);
    // Three lines come before the built-ins: the default, an empty line and the heading. The first
    // built-in is therefore l[3].
    ASSERT_EQ(l.size(), 3 + rhombel::built_ins().size());
    EXPECT_EQ(l[0],
              "default        a kick, snare, hi-hat, three toms, ride and crash, tuned against measurements of "
              "recorded kits (the player shows it as Vororor Ida)");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "The set the player lists (--preset \"Late Set\"):");
    // 13 characters of name and 4 spaces: the descriptions in this part begin after 17 characters.
    EXPECT_EQ(l[3].substr(0, 17), "Blast Furnace    ");
    // Searched for, not indexed, so this preset may move within the list.
    EXPECT_NE(std::find(l.begin(), l.end(),
                        "Late Set         jazz, small drums tuned high and left open, loose snare wires, a big washy "
                        "ride, a light, loose player in a club; suits brushes"),
              l.end());
    // Looked at in the raw text, because lines() gives the same result with or without the last
    // newline.
    EXPECT_EQ(text.back(), '\n');
}

TEST(PresetsListing, JsonIsOneDefaultObjectWithEveryValue) {
    const std::string text = rhombel::presets_listing(true);
    EXPECT_TRUE(text.starts_with(
        "[\n  {\n    \"description\": \"The drums with every knob at its default\",\n    \"name\": \"default\",\n"
        "    \"params\": {\n      \"cymbals_level\": 0.0,\n      \"cymbals_ring\": 1.0,\n"));
    EXPECT_TRUE(text.ends_with("\n    }\n  }\n]\n"));
    // Keys are in byte order: '2' comes before 'k', and '_' before 's'. The quotes are part of the
    // search, so only the whole key matches.
    EXPECT_TRUE(before(text, "\"eq_125\"", "\"eq_1k\""));
    EXPECT_TRUE(before(text, "\"dynamic_range\"", "\"dynamics\""));
    // A whole number keeps its .0; this is checked in the text because 22 and 22.0 compare equal
    // once parsed.
    EXPECT_NE(text.find("\"kick_size\": 22.0,"), std::string::npos);
    const json parsed = json::parse(text);
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0]["params"].size(), params::COUNT);
    for (const auto& row : params::TABLE)
        EXPECT_EQ(parsed[0]["params"][std::string(row.name)], row.default_) << row.name;
}

TEST(ParamsListing, TextLinesInTableOrder) {
    const auto text = rhombel::params_listing(false);
    ASSERT_TRUE(text);
    const auto l = lines(*text);
    ASSERT_EQ(l.size(), params::COUNT);
    // The space after the name makes the whole name match, not just the beginning of a longer one.
    for (std::size_t i = 0; i < params::COUNT; ++i)
        EXPECT_EQ(l[i].substr(0, params::TABLE[i].name.size() + 1), std::string(params::TABLE[i].name) + " ");
    // Defaults are set flush right, so 0, 22 and 1.6 end in the same column, and whole numbers
    // have no .0 here, unlike in the JSON.
    EXPECT_EQ(l[1], "drum_tuning                0 [-12 .. 12]  Drums: every drum tuned up or down, semitones");
    EXPECT_TRUE(l[15].starts_with("kick_size                 22 [16 .. 26]  Drums: "));
    EXPECT_NE(text->find("reverb_decay             1.6 [0.2 .. 10]  Reverb decay time (RT60, seconds)"),
              std::string::npos);
}

TEST(ParamsListing, JsonHasLabelsPanelsAndTheSessionPlayer) {
    const auto text = rhombel::params_listing(true);
    ASSERT_TRUE(text) << text.error();
    // The expected session_player values, matched by table position through at(i).
    const auto player = rhombel::player_preset("default");
    ASSERT_TRUE(player);
    const json parsed = json::parse(*text);
    ASSERT_EQ(parsed.size(), params::COUNT);
    for (std::size_t i = 0; i < params::COUNT; ++i) {
        const auto& row = params::TABLE[i];
        const json& o = parsed[i];
        SCOPED_TRACE(row.name);
        // Ten keys: the eight compared below, and label and panel, which are looked up by name
        // further down.
        EXPECT_EQ(o.size(), 10u);
        EXPECT_EQ(o["name"], row.name);
        EXPECT_EQ(o["hint"], row.help);
        EXPECT_EQ(o["curve"], false);
        EXPECT_TRUE(o["session_player_curve"].is_null());
        EXPECT_EQ(o["session_player"], player->at(i));
        EXPECT_EQ(o["min"], row.min);
        EXPECT_EQ(o["max"], row.max);
        EXPECT_EQ(o["default"], row.default_);
    }
    // Each object begins with "curve" and ends with "session_player_curve".
    const auto l = lines(*text);
    // Two spaces of indent pick out the array's own objects. The brackets of the array are the
    // first and last lines, so l[i + 1] and l[i - 1] exist for these matches.
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i] == "  {") {
            EXPECT_TRUE(l[i + 1].starts_with("    \"curve\": ")) << i;
        }
        if (l[i] == "  }" || l[i] == "  },") {
            EXPECT_TRUE(l[i - 1].starts_with("    \"session_player_curve\": ")) << i;
        }
    }
    // Returns a copy of the first object with that name, or a null value when there is none.
    auto entry = [&](const char* name) {
        for (const auto& o : parsed)
            if (o["name"] == name) return o;
        return json();
    };
    // A parameter without a panel has null there, not an empty text.
    for (const char* none : {"drum_machine", "reverb_character", "space_level", "dynamics"})
        EXPECT_TRUE(entry(none)["panel"].is_null()) << none;
    EXPECT_EQ(entry("dynamic_range")["panel"], "Touch");
    EXPECT_EQ(entry("gain")["panel"], "Reverb & output");
    EXPECT_EQ(entry("eq_125")["label"], "EQ 125 Hz");
    EXPECT_EQ(entry("drum_hardness")["label"], "Stick hardness");
    EXPECT_EQ(entry("kick_tuning")["label"], "Kick tuning");
    EXPECT_EQ(entry("reverb_character")["session_player"], 6.0);  // Studio
    EXPECT_NE(text->find("\"default\": 22.0,"), std::string::npos);
    EXPECT_NE(text->find("\"min\": -12.0,"), std::string::npos);
}

TEST(SelectionsListing, TextAndJson) {
    const auto l = lines(rhombel::selections_listing(false));
    // One heading line, then one line for each choice of SPACE.
    ASSERT_EQ(l.size(), 1 + rhombel_core::selections::SPACE.size());
    EXPECT_EQ(l[0], "Space (--space): sets Reverb & output");
    // The names' column is 15 wide; a longer name pushes its description on, never cut.
    EXPECT_EQ(l[1], "  Dry             straight into the desk, no room: the instrument as it is");
    EXPECT_EQ(l[2], "  Close           a touch of room around it, right in front");
    // The name has 18 characters, so it overruns the column and a single space parts it from the
    // description.
    EXPECT_EQ(l[3], "  Player Perspective a small room, heard from the drummer's stool: close walls, forward");

    const std::string text = rhombel::selections_listing(true);
    EXPECT_TRUE(text.starts_with(
        "[\n  {\n    \"choices\": [\n      {\n        \"about\": \"straight into the desk, no room: the instrument "
        "as it is\",\n        \"knobs\": {\n          \"reverb_amount\": 0.0,\n"));
    EXPECT_TRUE(text.ends_with(
        "    ],\n    \"name\": \"Space\",\n    \"panels\": [\n      \"Reverb & output\"\n    ]\n  }\n]\n"));
    const json parsed = json::parse(text);
    ASSERT_EQ(parsed.size(), 1u);
    const json& choices = parsed[0]["choices"];
    ASSERT_EQ(choices.size(), rhombel_core::selections::SPACE.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& choice = rhombel_core::selections::SPACE[i];
        EXPECT_EQ(choices[i]["name"], choice.name);
        EXPECT_EQ(choices[i]["about"], choice.description);
        // The loop below looks only for the knobs the choice names; the count catches an extra one
        // in the JSON.
        ASSERT_EQ(choices[i]["knobs"].size(), 7u);
        for (const auto& [name, value] : choice.values()) EXPECT_EQ(choices[i]["knobs"][std::string(name)], value);
    }
}

}  // namespace
