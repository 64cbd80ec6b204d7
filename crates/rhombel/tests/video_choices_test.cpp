// The video choices file: its exact text, the lenient reader, the merging writer and the
// memory per picture.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_support.hpp"
#include "rhombel/video/hand/choices_file.hpp"

namespace {

using nlohmann::json;
using rhombel::video::draw::Rgb;
using rhombel::video::draw::ThemeName;
using namespace rhombel::video::hand;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// json::parse throws on malformed text, so the texts given here have to be valid JSON. What is
// tested through this helper is how read_choices treats wrong members; damaged files go through
// load_choices instead.
Choices from_text(const std::string& text) { return read_choices(json::parse(text)); }

// The JSON library sorts an object's keys, which gives the alphabetical order, and no newline
// follows the last brace. The live positions do not appear: they are written only inside a
// picture's entry under "colours".
TEST(VideoChoicesFile, DefaultChoicesAreTwelveExactLines) {
    const std::string expected =
        "{\n"
        "  \"bar\": true,\n"
        "  \"card\": true,\n"
        "  \"colours\": {},\n"
        "  \"landscape\": false,\n"
        "  \"note\": null,\n"
        "  \"picture\": null,\n"
        "  \"second\": \"\",\n"
        "  \"tag\": true,\n"
        "  \"theme\": \"Vantle\",\n"
        "  \"version\": 1\n"
        "}";
    // No old text means there is nothing to merge with, so the choices alone decide the result.
    EXPECT_EQ(merged_text(Choices{}, std::nullopt), expected);
    EXPECT_EQ(read_choices(json::parse(expected)), Choices{});
}

TEST(VideoChoicesFile, EveryFieldWrittenAndReadBack) {
    Choices c;
    c.version = 3;
    // Quotes and an accented letter: the quotes have to be escaped in the file, while the letter's
    // two UTF-8 bytes are written as they stand.
    c.second = "Live \"take\" \xC3\xA9";
    c.theme = ThemeName::Light;
    c.tag = false;
    c.landscape = true;
    c.picture = "C:\\photos\\sea.png";
    c.note = Rgb{1, 2, 255};
    c.note_way = Way::Eyedropper;
    // The members run way, colour, tall, wide, and the positions are the two ends of their range,
    // 0 and 1000. The entry is not marked as touched, yet it is written because no old file
    // competes with it.
    c.colours["C:\\photos\\sea.png"] = Kept{Way::Theme, Rgb{9, 8, 7}, 0, 1000};
    const std::string expected =
        "{\n"
        "  \"bar\": true,\n"
        "  \"card\": true,\n"
        "  \"colours\": {\n"
        "    \"C:\\\\photos\\\\sea.png\": {\n"
        "      \"colour\": [\n        9,\n        8,\n        7\n      ],\n"
        "      \"position_tall\": 0,\n"
        "      \"position_wide\": 1000,\n"
        "      \"way\": \"Theme\"\n"
        "    }\n"
        "  },\n"
        "  \"landscape\": true,\n"
        "  \"note\": {\n"
        "    \"colour\": [\n      1,\n      2,\n      255\n    ],\n"
        "    \"way\": \"Eyedropper\"\n"
        "  },\n"
        "  \"picture\": \"C:\\\\photos\\\\sea.png\",\n"
        "  \"second\": \"Live \\\"take\\\" \xC3\xA9\",\n"
        "  \"tag\": false,\n"
        "  \"theme\": \"Light\",\n"
        "  \"version\": 3\n"
        "}";
    const auto text = merged_text(c, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
    // Reading the text back has to give equal choices, so a field that is written but not read
    // would show here.
    EXPECT_EQ(from_text(*text), c);
}

TEST(VideoChoicesFile, LenientReadKeepsWhatReads) {
    // A wrong-typed switch falls back alone; the rest is read.
    Choices c = from_text(R"({"theme":"Warm","tag":"no","second":"Night set"})");
    Choices want;
    want.theme = ThemeName::Warm;
    want.second = "Night set";
    EXPECT_EQ(c, want);

    struct Case {
        const char* text;
        ThemeName theme;
    } themes[] = {{R"({"theme":"dark"})", ThemeName::Vantle},
                  {R"({"theme":"warm"})", ThemeName::Vantle},
                  {R"({"theme":"Light"})", ThemeName::Light},
                  {R"({"theme":2})", ThemeName::Vantle}};
    // Theme names match only in their exact case. An unknown name or a wrong type gives the
    // default, Vantle.
    for (const auto& t : themes) EXPECT_EQ(from_text(t.text).theme, t.theme) << t.text;

    // A negative version falls back to 1, while a higher one than the default is kept as read.
    EXPECT_EQ(from_text(R"({"version":-1})").version, 1u);
    EXPECT_EQ(from_text(R"({"version":7})").version, 7u);
    EXPECT_EQ(from_text(R"({"colours":[1,2]})").colours.size(), 0u);
    // A note is taken whole or not at all: it needs a way and three colour values of at most 255.
    // The 256 is not clamped, it drops the note. A member that is not known, as in the fourth
    // line, does no harm.
    EXPECT_FALSE(from_text(R"({"note":{"colour":[1,2,3]}})").note);
    EXPECT_FALSE(from_text(R"({"note":{"way":"Picker","colour":[1,2,256]}})").note);
    EXPECT_FALSE(from_text(R"({"note":{"way":"Picker","colour":[1,2]}})").note);
    EXPECT_EQ(from_text(R"({"note":{"way":"Picker","colour":[1,2,3],"extra":0}})").note, (Rgb{1, 2, 3}));
    EXPECT_FALSE(from_text(R"({"picture":5})").picture);
}

TEST(VideoChoicesFile, PerPicturePositionsNeverFail) {
    struct Case {
        const char* value;
        std::int64_t tall;
    } cases[] = {{"1500", 1000}, {"-7", 0},       {"\"left\"", 500}, {"499.5", 500},
                 {"-0.4", 0},    {"250.49", 250}, {"null", 500},     {"1e300", 1000}};
    // Positions are repaired instead of refused. Numbers are rounded and held to 0 to 1000, so
    // 499.5 gives 500 and -0.4 gives 0, and anything that is not a number gives the middle, 500.
    // 1e300 has to be clamped before it becomes an integer, as no integer type could hold it.
    for (const auto& c : cases) {
        const std::string text =
            std::string(R"({"colours":{"a.png":{"way":"Picker","colour":[1,2,3],"position_tall":)") + c.value + "}}}";
        const Choices got = from_text(text);
        // at() throws on a missing key, so the entry's presence is asserted first.
        ASSERT_EQ(got.colours.count("a.png"), 1u) << c.value;
        EXPECT_EQ(got.colours.at("a.png").position_tall, c.tall) << c.value;
        // The text leaves position_wide out, and a missing position counts as 500.
        EXPECT_EQ(got.colours.at("a.png").position_wide, 500) << c.value;
    }
    // An entry without "way" is not read; its neighbours are.
    const Choices got =
        from_text(R"({"colours":{"a.png":{"colour":[1,2,3]},"b.png":{"way":"Theme","colour":[0,0,0]}}})");
    EXPECT_EQ(got.colours.size(), 1u);
    EXPECT_EQ(got.colours.count("b.png"), 1u);
}

TEST(VideoChoicesFile, VersionRulesOnWriting) {
    struct Case {
        const char* old;
        const char* written;
    } cases[] = {{R"({"version":7})", "7"},   {R"({"version":0})", "1"},   {R"({"version":-1})", "1"},
                 {R"({"version":2.5})", "1"}, {R"({"version":"3"})", "1"}, {R"({})", "1"}};
    Choices c;
    // None of the rows expects 9, so it would stand out if this run's version replaced the one in
    // the old file.
    c.version = 9;
    for (const auto& k : cases) {
        const auto text = merged_text(c, std::string(k.old));
        ASSERT_TRUE(text);
        // An old file decides the version: a positive whole number is kept and everything else
        // becomes 1. Comparing the dumped text also catches a change of type, such as "7" in
        // quotes.
        EXPECT_EQ(json::parse(*text)["version"].dump(), k.written) << k.old;
    }
    // Without an old file the choices' own version is written.
    EXPECT_EQ(json::parse(*merged_text(c, std::nullopt))["version"], 9);
}

TEST(VideoChoicesFile, MergeKeepsForeignKeysAndUntouchedPictures) {
    const std::string old = R"({
      "future": {"deep": [1, {"x": null}]},
      "colours": {
        "A.png": {"way":"Picker","colour":[1,1,1],"position_tall":10,"position_wide":20},
        "B.png": {"way":"Eyedropper","colour":[2,2,2],"position_tall":30,"position_wide":40},
        "C.png": {"way":"Picker","colour":[3,3,3],"weird":true},
        "odd.png": {"colour":"red"}
      }
    })";
    // This run knew old values for B and C, changed A and also holds a stale C.
    Choices c;
    c.picture = "A.png";
    c.note = Rgb{100, 110, 120};
    c.note_way = Way::Picker;
    c.position_tall = 700;
    // Put straight into the map, B and C are not marked as touched, so the old file's entries win
    // over these values.
    c.colours["B.png"] = Kept{Way::Theme, Rgb{0, 0, 0}, 500, 500};
    c.colours["C.png"] = Kept{Way::Theme, Rgb{0, 0, 0}, 500, 500};
    // Files the current note, its way and both positions under the current picture and marks that
    // picture as touched. Only this mark lets an entry replace the one in the old file.
    keep_for_picture(c);
    EXPECT_EQ(c.touched, std::set<std::string>{"A.png"});

    const json got = json::parse(*merged_text(c, old));
    EXPECT_EQ(got["future"], json::parse(R"({"deep": [1, {"x": null}]})"));
    // The touched entry is replaced as a whole, not member by member: the old width position of 20
    // gives way to this run's default of 500.
    EXPECT_EQ(got["colours"]["A.png"],
              json::parse(R"({"way":"Picker","colour":[100,110,120],"position_tall":700,"position_wide":500})"));
    EXPECT_EQ(got["colours"]["B.png"],
              json::parse(R"({"way":"Eyedropper","colour":[2,2,2],"position_tall":30,"position_wide":40})"));
    // C read (its unknown member dropped); the unreadable entry is carried as it stands.
    EXPECT_EQ(got["colours"]["C.png"],
              json::parse(R"({"way":"Picker","colour":[3,3,3],"position_tall":500,"position_wide":500})"));
    EXPECT_EQ(got["colours"]["odd.png"], json::parse(R"({"colour":"red"})"));
}

TEST(VideoChoicesFile, KeepWritesWholeAndSetsUnreadableFilesAside) {
    ScratchDir dir;
    const auto folder = dir.path() / "Ferrowick";
    const auto file = folder / "video.json";
    Choices c;
    c.second = "first";
    // An empty answer means there is nothing to tell the user.
    EXPECT_EQ(keep_choices(c, file), "");  // the folder is made
    EXPECT_EQ(read_choices(json::parse(read_file(file))).second, "first");

    // Each damaged file is set aside under a new name before the new file, and read as the
    // defaults until then.
    const struct {
        // The reason is the part in brackets in the message. In the first text the parser takes
        // the n for the start of null and stumbles over the o, the fourth character. In the last,
        // the padding alone fills the limit and the members around it push the file over.
        std::string text, reason;
    } damaged[] = {
        {"{ not json", "not valid JSON at line 1, column 4"},
        {"{\"second\":\"\xFF\"}", "not UTF-8 text"},
        {"{\"theme\": \"Warm\", \"mine\": " + std::string(20000, '[') + std::string(20000, ']') + "}",
         "arrays and objects nested more than 64 deep"},
        {"{\"theme\": \"Warm\", \"pad\": \"" + std::string(MAX_CHOICES_BYTES, ' ') + "\"}", "larger than 4 MiB"},
    };
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        const auto& d = damaged[i];
        write_file(file, d.text);
        // Loading leaves the damaged file where it is. Only the keep that follows moves it.
        EXPECT_EQ(load_choices(file), Choices{}) << d.reason;
        // Files set aside earlier stay in place, so the names count up: .unreadable, then
        // .unreadable-2 and .unreadable-3.
        const std::string aside = file.string() + (i == 0 ? ".unreadable" : ".unreadable-" + std::to_string(i + 1));
        EXPECT_EQ(keep_choices(c, file),
                  "The video choices file couldn't be read (" + d.reason + "), so it was moved to " + aside + ".");
        // The damaged file has to survive byte for byte, since it may be the only copy of the
        // user's choices.
        EXPECT_EQ(read_file(aside), d.text);
        EXPECT_EQ(read_choices(json::parse(read_file(file))).second, "first");
    }

    // A picture path that is not UTF-8 writes nothing: the old file stays.
    const std::string before = read_file(file);
    Choices bad;
    bad.picture = std::string("\xFF.png");
    // The empty answer does not prove a write. The unchanged bytes below show that none took
    // place, and no temporary is left behind.
    EXPECT_EQ(keep_choices(bad, file), "");
    EXPECT_EQ(read_file(file), before);
    EXPECT_TRUE(test_support::leftovers(folder).empty());

    // A pipe in the file's place is neither waited on nor written into.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Opening a pipe to read normally waits for a writer, so a plain open would hang the test
    // here.
    EXPECT_EQ(load_choices(file), Choices{});
    EXPECT_EQ(keep_choices(c, file),
              "The video choices file " + file.string() +
                  " can't be read (a pipe, not a regular file), so the choices aren't kept in it.");
    // Unlike a damaged regular file, the pipe is not moved aside. It stays and the choices go
    // unwritten.
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    EXPECT_TRUE(test_support::leftovers(folder).empty());
}

TEST(VideoChoicesFile, BringBackAndLoading) {
    Choices c;
    c.note = Rgb{1, 2, 3};
    c.position_tall = 10;
    bring_back(c);  // no picture: everything cleared
    EXPECT_FALSE(c.note);
    EXPECT_EQ(c.position_tall, 500);

    c.picture = std::string("x\xFFy.png");
    c.note = Rgb{4, 5, 6};
    c.note_way = Way::Eyedropper;
    c.position_wide = 900;
    keep_for_picture(c);
    // JSON text has to be UTF-8, so the entry's key holds the replacement character in place of
    // the FF byte, while c.picture keeps the real path.
    ASSERT_EQ(c.colours.count("x\xEF\xBF\xBDy.png"), 1u);
    c.note.reset();
    c.position_wide = 500;
    // The lookup has to convert the path in the same way as the keep did, or this picture's entry
    // would never be found again.
    bring_back(c);
    EXPECT_EQ(c.note, (Rgb{4, 5, 6}));
    EXPECT_EQ(c.note_way, Way::Eyedropper);
    EXPECT_EQ(c.position_wide, 900);
    c.picture = "other.png";
    // A picture without an entry gets the defaults, so the colour and position of the one before
    // do not carry over.
    bring_back(c);
    EXPECT_FALSE(c.note);
    EXPECT_EQ(c.position_wide, 500);

    // Loading: defaults for a missing or unreadable file; a picture that no longer passes
    // the backdrop checks is dropped.
    ScratchDir dir;
    EXPECT_EQ(load_choices(std::nullopt), Choices{});
    EXPECT_EQ(load_choices(dir.path() / "none.json"), Choices{});
    // Valid JSON whose top level is not an object also reads as the defaults.
    write_file(dir.path() / "v.json", "[1]");
    EXPECT_EQ(load_choices(dir.path() / "v.json"), Choices{});
    write_file(dir.path() / "v.json", R"({"picture":"/no/such/photo.png","theme":"Warm"})");
    std::optional<std::string> refused;
    // The second argument receives the reason why the picture was dropped. The theme beside it is
    // kept, so a lost photo does not cost the other choices.
    const Choices loaded = load_choices(dir.path() / "v.json", &refused);
    EXPECT_FALSE(loaded.picture);
    EXPECT_EQ(loaded.theme, ThemeName::Warm);
    // A kept picture was there once: it is gone.
    EXPECT_EQ(refused, "The background picture photo.png isn't there any more.");
}

}  // namespace
