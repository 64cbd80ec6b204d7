// The live application's settings file and sound state: the two settings functions on
// real files (damaged ones set aside, pipes left alone), the undo depth, the change test
// and the curve editor's bars.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/midi_ports.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/presets/presets.hpp"

namespace {

using namespace rhombel::live;

// A folder that does not exist yet: the settings are written into it.
std::filesystem::path fresh(const std::string& name) {
    auto dir = test_support::scratch_root() / name;
    std::filesystem::remove_all(dir);
    return dir;
}

std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(LiveSettings, FirstWriteMakesTheFolderAndTheFile) {
    const auto path = fresh("a") / "Ferrowick" / "Rhombel" / "settings.json";
    EXPECT_EQ(setting(path, "sliders"), std::nullopt);
    EXPECT_EQ(keep_setting(path, "sliders", "2"), "");
    EXPECT_EQ(bytes_of(path), "{\n  \"sliders\": \"2\",\n  \"version\": 1\n}");
    EXPECT_EQ(setting(path, "sliders"), "2");
}

// A damaged file reads as absent and, on the next write, is moved aside whole, never lost;
// the new file holds the key written and "version". A file of nothing but blanks holds
// nothing to keep and is simply replaced.
TEST(LiveSettings, DamagedFilesAreSetAsideBeforeTheWrite) {
    const auto dir = fresh("b");
    const auto path = dir / "settings.json";
    const std::string kept = "{\n  \"delay\": \"0.025\",\n  \"version\": 1\n}";
    const std::string tower = "{\"mine\": " + std::string(20000, '[') + std::string(20000, ']') + "}";
    const struct {
        std::string name, text, reason;
    } cases[] = {
        {"an array", "[]", "no JSON object"},
        {"a lone string", "\"x\"", "no JSON object"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"preset\": \"set:A\"}", "a byte-order mark before the JSON"},
        {"text after the object", "{\"a\": 1} x", "not valid JSON at line 1, column 10"},
        {"a trailing comma", "{\n  \"midi_in\": \"Keys\",\n  \"preset\": \"set:A\",\n}",
         "not valid JSON at line 4, column 1"},
        {"a byte that is not UTF-8", "{\"midi_in\": \"Ke\xFFys\", \"preset\": \"set:A\"}", "not UTF-8 text"},
        {"over 1 MiB", "{\"preset\": \"set:A\", \"pad\": \"" + std::string(MAX_SETTINGS_BYTES, ' ') + "\"}",
         "larger than 1 MiB"},
        {"20,000 nested arrays", tower, "arrays and objects nested more than 64 deep"},
        {"65 levels", "{\"mine\": " + std::string(64, '[') + std::string(64, ']') + "}",
         "arrays and objects nested more than 64 deep"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "settings.json.unreadable");
        put(path, c.text);
        EXPECT_EQ(setting(path, "preset"), std::nullopt) << c.name;
        EXPECT_EQ(keep_setting(path, "delay", "0.025"), "The settings file couldn't be read (" + c.reason +
                                                            "), so it was moved to " + path.string() +
                                                            ".unreadable; the settings start afresh.")
            << c.name;
        EXPECT_EQ(bytes_of(dir / "settings.json.unreadable"), c.text) << c.name;
        EXPECT_EQ(bytes_of(path), kept) << c.name;
        EXPECT_TRUE(test_support::leftovers(dir).empty()) << c.name;
    }
    // A second damaged file goes beside the first.
    put(path, "{");
    EXPECT_TRUE(keep_setting(path, "delay", "0.025").find(path.string() + ".unreadable-2;") != std::string::npos);
    EXPECT_EQ(bytes_of(dir / "settings.json.unreadable"), cases[std::size(cases) - 1].text);
    EXPECT_EQ(bytes_of(dir / "settings.json.unreadable-2"), "{");

    // The caller's own link: the file it leads to is set aside beside itself and written
    // anew, and the link stays.
    const auto real = dir / "real" / "settings.json";
    put(real, "{");
    std::filesystem::create_symlink(real, dir / "link.json");
    EXPECT_TRUE(keep_setting(dir / "link.json", "delay", "0.025").find(real.string() + ".unreadable;") !=
                std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
    EXPECT_EQ(bytes_of(real.string() + ".unreadable"), "{");
    EXPECT_EQ(bytes_of(real), kept);

    // 64 levels are kept as they are.
    const std::string deep = std::string(63, '[') + std::string(63, ']');
    put(path, "{\"mine\": " + deep + "}");
    EXPECT_EQ(keep_setting(path, "delay", "0.025"), "");
    EXPECT_EQ(nlohmann::json::parse(bytes_of(path))["mine"], nlohmann::json::parse(deep));

    for (const std::string blank : {"", " \n\t\r\n"}) {
        std::filesystem::remove_all(dir);
        put(path, blank);
        EXPECT_EQ(keep_setting(path, "delay", "0.025"), "");
        EXPECT_EQ(bytes_of(path), kept);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

// Something at the settings path that is no regular file is never waited on, read or
// written into: the settings are not kept, and the user hears why.
TEST(LiveSettings, WhatIsNoRegularFileIsLeftAlone) {
    const auto dir = fresh("e");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.json");
    const struct {
        std::string name, reason;
    } cases[] = {{"pipe.json", "a pipe, not a regular file"}, {"folder.json", "Is a directory"}};
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        EXPECT_EQ(setting(path, "sliders"), std::nullopt) << c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(keep_setting(path, "sliders", "2"), "The settings file " + path.string() + " can't be read (" +
                                                          c.reason + "), so settings aren't kept in it.");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "settings " + path.string() + ": " + c.reason + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.json"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// The status line says where a damaged file went, after the action's own words.
THREADED_TEST(LiveSettings, TheStatusLineSaysWhereADamagedFileWent) {
    const auto dir = fresh("f");
    const auto path = dir / "settings.json";
    put(path, "{\"midi_in\": \"Keys\",}");
    auto a = App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000);
    a->settings_path = path;
    a->set_sliders(1);
    EXPECT_EQ(a->status, "Settings: hidden.");
    a->tick();
    EXPECT_EQ(a->status,
              "Settings: hidden. The settings file couldn't be read (not valid JSON at line 1, column 20), "
              "so it was moved to " +
                  path.string() + ".unreadable; the settings start afresh.");
    EXPECT_EQ(bytes_of(dir / "settings.json.unreadable"), "{\"midi_in\": \"Keys\",}");
    EXPECT_EQ(setting(path, "sliders"), "1");
}

TEST(LiveSettings, VersionRulesUnknownKeysAndValueTypes) {
    const auto path = fresh("c") / "settings.json";
    const struct {
        std::string version, after;
    } versions[] = {{"2", "2"}, {"0", "1"}, {"\"1\"", "1"}, {"1.0", "1"}, {"-1", "1"}};
    for (const auto& v : versions) {
        put(path, "{\"version\": " + v.version + "}");
        EXPECT_EQ(keep_setting(path, "output", "shared"), "");
        EXPECT_EQ(bytes_of(path), "{\n  \"output\": \"shared\",\n  \"version\": " + v.after + "\n}") << v.version;
    }
    put(path,
        "{\"zeta\": [1, {\"b\": 2}], \"alpha\": 3, \"flag\": true, \"empty\": \"\", \"midi_in\": \"A\", "
        "\"midi_in\": \"B\"}");
    EXPECT_EQ(setting(path, "flag"), std::nullopt);
    EXPECT_EQ(setting(path, "empty"), std::nullopt);
    EXPECT_EQ(setting(path, "midi_in"), "B");  // the last of a repeated key
    EXPECT_EQ(keep_setting(path, "flag", "on"), "");
    EXPECT_EQ(bytes_of(path),
              "{\n  \"alpha\": 3,\n  \"empty\": \"\",\n  \"flag\": \"on\",\n  \"midi_in\": \"B\",\n"
              "  \"version\": 1,\n  \"zeta\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}");
}

TEST(LiveSettings, AFailedWriteIsOnlySaid) {
    const auto dir = fresh("d");
    put(dir / "file", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(keep_setting(dir / "file" / "settings.json", "sliders", "2"), "");  // a file where a folder must be
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("settings " + (dir / "file" / "settings.json").string() + ": ")) << err;
}

TEST(LiveSoundState, UndoDepthChangesAndCurveBars) {
    auto a = App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000);
    a->saved_layout = Layout{};
    for (int i = 0; i < 60; ++i) {
        (void)a->params.set("drum_hardness", 0.01 * i);
        a->push_undo();
    }
    EXPECT_FALSE(a->saved_layout.has_value());
    ASSERT_EQ(a->undo.size(), 50u);
    EXPECT_EQ(a->undo.front().get("drum_hardness"), 0.01 * 10);
    a->params = a->loaded;
    EXPECT_FALSE(a->changed());
    (void)a->params.set("drum_hardness", a->loaded.get("drum_hardness") + 1e-10);
    EXPECT_FALSE(a->changed());  // within the tolerance
    (void)a->params.set("drum_hardness", a->loaded.get("drum_hardness") + 1e-6);
    EXPECT_TRUE(a->changed());
    EXPECT_TRUE(a->unsaved());
    a->params = a->loaded;
    a->slot_on[1] = true;
    (void)a->slots[1].params.set("drum_hardness", 0.123);
    EXPECT_TRUE(a->unsaved());
    a->slot_on[1] = false;
    EXPECT_FALSE(a->unsaved());

    // Equal bars set the value; bars that differ change nothing.
    a->put_curve_values("drum_hardness", {0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4});
    EXPECT_EQ(a->params.get("drum_hardness"), 0.4);
    EXPECT_TRUE(a->rebuild_at.has_value());
    EXPECT_EQ(a->curve_values("drum_hardness")[7], 0.4);
    a->rebuild_at.reset();
    a->put_curve_values("drum_hardness", {0.1, 0.2, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4});
    EXPECT_EQ(a->params.get("drum_hardness"), 0.4);
    EXPECT_FALSE(a->rebuild_at.has_value());
    a->say("one.");
    a->say("two.");
    EXPECT_EQ(a->status, "one. two.");
}

}  // namespace
