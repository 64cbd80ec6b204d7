/*
 * Pins down how preset text becomes sound settings: the built-in list and its lookup by name, the
 * JSON reader, the file loader and the storing of curves. Text goes through preset_layers with a
 * label for its error messages and the name of a preset to fall back on, and comes back as layers
 * or as a single error text. load_preset_layers stands in front of that, supplying the path as the
 * label and reporting files it can't read. Apart from parse errors, matched by their opening
 * words, error texts are compared word for word, so rewording one means changing it here too. The
 * tests share no state and can run in any order.
 */
#include "rhombel/presets/presets.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace {

using namespace rhombel;
using rhombel_core::params::Params;

// Positions are part of what is checked: the spot values below pick presets by index, so inserting
// or reordering an entry breaks them as well as the names.
TEST(BuiltIns, SixteenInOrderWithTheirValues) {
    const auto list = built_ins();
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list[0].name, "Blast Furnace");
    EXPECT_EQ(list[0].family, "Metal");
    EXPECT_EQ(list[3].name, "Open Skies");
    EXPECT_EQ(list[3].was_named, std::vector<std::string>{"Open Kit"});
    EXPECT_EQ(list[15].name, "Breakneck");
    EXPECT_TRUE(list[15].was_named.empty());
    // The 35 characters are exactly the opening up to and including the colon; the rest of the
    // description can change freely.
    EXPECT_EQ(list[12].description.substr(0, 35), "electronic, hardstyle and big room:");
    // Spot values from the table, read through the preset reader.
    struct Spot {
        std::size_t preset;
        const char* param;
        double value;
    };
    const Spot spots[] = {{0, "kick_level", 8.28},     {2, "toms_ring", 0.35},    {6, "kick_size", 18},
                          {10, "drum_machine", 1},     {14, "drum_machine", 5},   {14, "hihat_level", -4.5},
                          {7, "reverb_character", 23}, {15, "dynamic_range", 20}, {4, "gain", -1.9}};
    // Values are compared exactly, not within a tolerance. 8.28 and 0.35 have no exact binary
    // form, so a value that had passed through a float would differ from the double here.
    for (const auto& s : spots) {
        SCOPED_TRACE(s.param);
        const auto read = preset_layers(list[s.preset].json, list[s.preset].name, "default");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->layers[0].params.get(s.param), s.value);
    }
}

TEST(BuiltIns, FoundByPlainNameCurrentBeforeFormer) {
    struct Case {
        const char* name;
        const char* found;  // nullptr: none
    };
    // Case and hyphens make no difference, and former names lead to the present one: "open kit"
    // finds "Open Skies" through its was_named entry. The whole name must match, so "Late Set 2"
    // finds nothing, and neither does an empty name.
    const Case cases[] = {
        {"LATE SET", "Late Set"},   {"late-set", "Late Set"},   {"Late Set", "Late Set"}, {"Soft Sticks", "Velvet"},
        {"Tight Kit", "Tight Fit"}, {"open kit", "Open Skies"}, {"Vororor Ida", nullptr}, {"", nullptr},
        {"Late Set 2", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltIn* b = built_in_named(c.name);
        if (c.found) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->name, c.found);
        } else {
            EXPECT_EQ(b, nullptr);
        }
    }
    // Both spellings reduce to the same key, lower case with spaces and hyphens removed.
    EXPECT_EQ(plain("Open Skies"), "openskies");
    EXPECT_EQ(plain("open-skies"), "openskies");
}

TEST(PlayerPreset, DefaultCarriesTheStudioRoom) {
    const auto p = player_preset("default");
    ASSERT_TRUE(p);
    const auto* studio = rhombel_core::selections::Selector::find("Studio");
    ASSERT_NE(studio, nullptr);
    // Starts from untouched parameters and applies only the Studio selection. Comparing the whole
    // set also catches a default preset that changes something outside that selection.
    Params want;
    studio->apply(want);
    EXPECT_EQ(*p, want);
    // "Studio" exists as a selection, but that doesn't make it a preset name.
    const auto bad = player_preset("studio");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "unknown preset 'studio' (see `rhombel-cli presets`)");
}

TEST(PresetLayers, LayeredFiles) {
    const auto three = preset_layers(R"({"room": "C", "layers": [
        {"slot": "A", "params": {"gain": 3}}, {"slot": "A"}, {"slot": "C", "channels": [10]}]})",
                                     "preset file x.json", "default");
    ASSERT_TRUE(three) << three.error();
    ASSERT_EQ(three->layers.size(), 3u);
    EXPECT_TRUE(three->layered);
    // Slot letters count from A = 0, so C is 2. Two layers may share a slot: the second "A" stays
    // at 0 and isn't moved to the next free one.
    EXPECT_EQ(three->layers[0].slot, 0u);
    EXPECT_EQ(three->layers[1].slot, 0u);
    EXPECT_EQ(three->layers[2].slot, 2u);
    // The top-level "room" names a slot, and the layer in that slot carries the room.
    EXPECT_FALSE(three->layers[0].room);
    EXPECT_TRUE(three->layers[2].room);
    EXPECT_EQ(three->layers[0].params.get("gain"), 3);
    // Channels are a bit mask with channel 1 in bit 0, so channel 10 sets bit 9, which is 512.
    EXPECT_EQ(three->layers[2].channels, 1u << 9);

    // No layer sits in slot B, so the room goes to the first layer instead of being lost.
    const auto b = preset_layers(R"({"room": "B", "layers": [{"slot": "A"}, {"slot": "C"}]})", "x", "default");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->layers[0].room);
    EXPECT_FALSE(b->layers[1].room);

    // Bad layer keys are repaired or ignored, never an error. Numbers beyond a limit are clamped:
    // level 20 becomes 12 and -100 becomes -40, delay -5 becomes 0 and 300 becomes 250.
    const auto keys = preset_layers(R"({"layers": [
        {"channels": [0, 17, "3", -1, 10.0], "octave": 1.5, "level": 20, "delay": -5},
        {"octave": 1.0, "level": -100, "delay": 300}, {"octave": -7}, 7, {"slot": "d"}, {}]})",
                                    "x", "default");
    ASSERT_TRUE(keys) << keys.error();
    const auto& l = keys->layers;
    // None of the five entries is a whole number from 1 to 16 (10.0 counts as a fraction), and a
    // list with nothing usable means all sixteen channels, not a silent layer.
    EXPECT_EQ(l[0].channels, 0xFFFF);
    EXPECT_EQ(l[0].octave, 0);
    EXPECT_EQ(l[0].level, 12.0f);
    EXPECT_EQ(l[0].delay, 0.0f);
    EXPECT_EQ(l[1].octave, 0);
    EXPECT_EQ(l[1].level, -40.0f);
    EXPECT_EQ(l[1].delay, 250.0f);
    EXPECT_EQ(l[2].octave, -3);
    EXPECT_EQ(l[2].slot, 2u);
    EXPECT_EQ(l[3].slot, 3u);  // not an object: defaults, slot from its position
    EXPECT_EQ(l[4].slot, 3u);  // a lower-case letter is no slot
    EXPECT_EQ(l[5].slot, 3u);  // at most 3
}

TEST(PresetLayers, OctaveTakesWholeNumbersClampedToThree) {
    struct Case {
        const char* octave;  // the JSON value
        int want;
    };
    // Only JSON integers count: 1.0 and 1e0 are stored as floating point and give 0. The last two
    // are the extremes of 64-bit integers; clamping must come before narrowing, since
    // 18446744073709551615 forced into a signed type would turn into -1 instead of 3.
    const Case cases[] = {{"1", 1},
                          {"2", 2},
                          {"3", 3},
                          {"4", 3},
                          {"0", 0},
                          {"-1", -1},
                          {"-3", -3},
                          {"-7", -3},
                          {"1.0", 0},
                          {"1e0", 0},
                          {"1.5", 0},
                          {"\"2\"", 0},
                          {"true", 0},
                          {"18446744073709551615", 3},
                          {"-9223372036854775808", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octave);
        // The value is pasted in raw, so the case with its own quotes arrives as a JSON string.
        const std::string text = std::string(R"({"layers": [{"octave": )") + c.octave + "}]}";
        const auto r = preset_layers(text, "x", "default");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->layers[0].octave, c.want);
    }
}

TEST(PresetLayers, SinglePresets) {
    struct Case {
        const char* text;
        bool layered;
    };
    // A "layers" that is no list doesn't make the preset layered: it is read as a single one,
    // whose one layer has the room and all channels.
    for (const char* text : {R"({"layers": 5, "params": {"gain": 2}})", R"({"params": {}})"}) {
        SCOPED_TRACE(text);
        const auto r = preset_layers(text, "x", "default");
        ASSERT_TRUE(r) << r.error();
        EXPECT_FALSE(r->layered);
        ASSERT_EQ(r->layers.size(), 1u);
        EXPECT_TRUE(r->layers[0].room);
        EXPECT_EQ(r->layers[0].channels, 0xFFFF);
    }
    // A base that isn't text is passed over, whereas unknown text is an error. The parameter
    // "room" is accepted as another name for reverb_amount.
    const auto numeric_base = preset_layers(R"({"base": 3, "params": {"room": 0.5}})", "x", "default");
    ASSERT_TRUE(numeric_base);
    EXPECT_EQ(numeric_base->layers[0].params.get("reverb_amount"), 0.5);
}

TEST(PresetLayers, ErrorTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Several cases fix the order of checks: the value's form comes before the name, so an unknown
    // name with a text value is told "must be a number", and a curve needs 8 numbers before its
    // parameter is considered. One bad layer refuses the whole preset.
    const Case cases[] = {
        {R"({"layers": []})", "preset file p.json: no layers in it"},
        {R"({"params": {"gain": "loud"}})", "preset file: 'gain' must be a number"},
        {R"({"params": {"gian": 1}})", "unknown parameter 'gian' (see `rhombel-cli params`)"},
        {R"({"params": {"gain": 13}})", "parameter 'gain' = 13 out of range [-40, 12]"},
        {R"({"curves": {"kick_ring": [1, 2, 3]}})", "preset file: the curve of 'kick_ring' must be 8 numbers"},
        {R"({"curves": {"kick_ring": [1, 2, 3, 4, 5, 6, 7, 8]}})",
         "'kick_ring' takes no curve (no knob takes one yet)"},
        {R"({"curves": {"kick_ring": 5}})", "preset file: the curve of 'kick_ring' must be 8 numbers"},
        {R"({"base": "studio"})", "unknown preset 'studio' (see `rhombel-cli presets`)"},
        {R"({"layers": [{"params": {"gain": 1}}, {"params": {"gain": 99}}]})",
         "parameter 'gain' = 99 out of range [-40, 12]"},
        // Names with escaped line breaks in them are shown on one line.
        {R"({"params": {"ga\nin": 1}})", "unknown parameter 'ga\\nin' (see `rhombel-cli params`)"},
        {R"({"params": {"ga\nin": "x"}})", "preset file: 'ga\\nin' must be a number"},
        {R"({"curves": {"kick\u001bring": 5}})", "preset file: the curve of 'kick\\u{1b}ring' must be 8 numbers"},
        {R"({"base": "stu\r\ndio"})", "unknown preset 'stu\\r\\ndio' (see `rhombel-cli presets`)"},
        // JSON that is no object is no preset, not the default sound.
        {"[1, 2]", "invalid preset file p.json: its top level is a list, not an object"},
        {"42", "invalid preset file p.json: its top level is a number, not an object"},
        {R"("just a string")", "invalid preset file p.json: its top level is a text, not an object"},
        {"null", "invalid preset file p.json: its top level is null, not an object"},
        {"false", "invalid preset file p.json: its top level is true or false, not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = preset_layers(c.text, "preset file p.json", "default");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // Text that is not JSON is named, never quoted: a preset path may name any file (a
    // password file among them), and the error may go to another program.
    for (const char* bad :
         {"{", "{\"a\": }", "\xEF\xBB\xBF{}", "", "{\"a\": \"\xff\"}",
          "root:$6$secret:19000:0:99999:7:::", "{\"gain\": secret}", "{\"a\": \"tab\there\"}", "[1, 2, zz]"}) {
        SCOPED_TRACE(bad);
        const auto r = preset_layers(bad, "preset file p.json", "default");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("invalid preset file p.json: parse error at line ")) << r.error();
        // "last read" is wording from the JSON library's own messages, which quote the input; its
        // absence shows that they aren't passed on.
        for (const char* secret : {"root", "secret", "$6", "here", "zz", "\xff", "last read"})
            EXPECT_EQ(r.error().find(secret), std::string::npos) << r.error();
    }
    // Nesting is bounded: 64 levels read, deeper text is refused before anything is built;
    // brackets inside strings do not count.
    const auto nested = [](std::size_t levels) {
        // The outer object is one level, so 64 levels means 63 brackets inside it. `levels` must
        // be at least 1, or the unsigned subtraction wraps.
        return "{\"mine\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(preset_layers(nested(64), "preset file p.json", "default"));
    // The escaped quote comes before the 100 brackets: a depth check that took it for the end of
    // the string would count them and refuse the text.
    EXPECT_TRUE(preset_layers("{\"mine\": \"\\\"" + std::string(100, '[') + "\"}", "preset file p.json", "default"));
    for (const std::size_t levels : {65, 20000}) {
        const auto r = preset_layers(nested(levels), "preset file p.json", "default");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "invalid preset file p.json: arrays and objects nested more than 64 deep");
    }
}

TEST(LoadPresetLayers, ReadsFilesAndNamesFailures) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("rhombel-presets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::string& text) {
        auto path = (dir / name).string();
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const auto good = write("good.json", R"({"params": {"kick_size": 18}})");
    const auto r = load_preset_layers(good, "default");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->layers[0].params.get("kick_size"), 18);

    const auto empty_layers = write("empty.json", R"({"layers": []})");
    EXPECT_EQ(load_preset_layers(empty_layers, "default").error(), "preset file " + empty_layers + ": no layers in it");

    const auto missing = (dir / "missing.json").string();
    EXPECT_EQ(load_preset_layers(missing, "default").error(),
              "cannot read preset file " + missing + ": No such file or directory");
    // A lone 0xE9 byte is é in Latin-1 but broken UTF-8. The loader reports it as a reading
    // failure, before the JSON parser would call it a parse error.
    const auto latin1 = write("latin1.json", "{\"name\": \"caf\xe9\"}");
    EXPECT_EQ(load_preset_layers(latin1, "default").error(),
              "cannot read preset file " + latin1 + ": stream did not contain valid UTF-8");
    EXPECT_EQ(load_preset_layers(dir.string(), "default").error(),
              "cannot read preset file " + dir.string() + ": Is a directory");
    // A file's name shows on one line and drives no terminal.
    const auto evil = write("ev\nil\x1b[2J.json", "[1, 2]");
    EXPECT_EQ(
        load_preset_layers(evil, "default").error(),
        "invalid preset file " + dir.string() + "/ev\\nil\\u{1b}[2J.json: its top level is a list, not an object");
    EXPECT_EQ(load_preset_layers(evil + ".missing", "default").error(),
              "cannot read preset file " + dir.string() + "/ev\\nil\\u{1b}[2J.json.missing: No such file or directory");
    std::filesystem::remove_all(dir);
}

TEST(WithCurves, StoresSortedCurvesOrNothing) {
    nlohmann::json object = {{"name", "x"}, {"curves", {{"old", 1}}}};
    // An empty list leaves the curves already in the object alone.
    with_curves(object, {});
    EXPECT_EQ(object["curves"]["old"], 1);
    const std::pair<std::size_t, rhombel_core::params::Bars> curves[] = {{41, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                                         {2, {0, 0, 0, 0, 0, 0, 0, 0.5}}};
    // A list with entries replaces the whole "curves" object, so "old" is gone and two remain.
    // Each pair's number is a parameter's index, stored under its name: 41 is "gain" and 2 is
    // "drum_ring", which comes first although it was given second.
    with_curves(object, curves);
    ASSERT_EQ(object["curves"].size(), 2u);
    EXPECT_EQ(object["curves"].begin().key(), "drum_ring");
    EXPECT_EQ(object["curves"]["gain"][7], 8.0);
}

TEST(Product, DefaultRecord) {
    const auto& p = product::current();
    EXPECT_EQ(p.name, "Rhombel");
    // This default is not one of the built-in presets: the lookup test above expects no match for
    // the same name.
    EXPECT_EQ(p.default_preset, "Vororor Ida");
    ASSERT_EQ(p.former_default_names.size(), 1u);
    EXPECT_EQ(p.former_default_names[0], "First Kit");
    EXPECT_TRUE(p.default_overrides.empty());
}

}  // namespace
