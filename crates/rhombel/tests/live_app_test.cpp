// The live application's settings file and sound state: the two settings functions on
// real files, the undo depth, the change test and the curve editor's bars.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/midi_ports.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/presets/presets.hpp"

namespace {

using namespace rhombel::live;

// A folder that does not exist yet: the settings are written into it.
std::filesystem::path fresh(const std::string& name) {
    const auto dir = test_support::scratch_root() / name;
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
    keep_setting(path, "sliders", "2");
    EXPECT_EQ(bytes_of(path), "{\n  \"sliders\": \"2\",\n  \"version\": 1\n}");
    EXPECT_EQ(setting(path, "sliders"), "2");
}

TEST(LiveSettings, MalformedFilesReadAsAbsentAndAreReplaced) {
    const auto path = fresh("b") / "settings.json";
    for (const std::string text : {"[]", "\"x\"", "", "\xEF\xBB\xBF{\"preset\": \"set:A\"}", "{\"a\": 1} x"}) {
        put(path, text);
        EXPECT_EQ(setting(path, "preset"), std::nullopt) << text;
        keep_setting(path, "delay", "0.025");
        EXPECT_EQ(bytes_of(path), "{\n  \"delay\": \"0.025\",\n  \"version\": 1\n}") << text;
    }
}

TEST(LiveSettings, VersionRulesUnknownKeysAndValueTypes) {
    const auto path = fresh("c") / "settings.json";
    const struct {
        std::string version, after;
    } versions[] = {{"2", "2"}, {"0", "1"}, {"\"1\"", "1"}, {"1.0", "1"}, {"-1", "1"}};
    for (const auto& v : versions) {
        put(path, "{\"version\": " + v.version + "}");
        keep_setting(path, "output", "shared");
        EXPECT_EQ(bytes_of(path), "{\n  \"output\": \"shared\",\n  \"version\": " + v.after + "\n}") << v.version;
    }
    put(path,
        "{\"zeta\": [1, {\"b\": 2}], \"alpha\": 3, \"flag\": true, \"empty\": \"\", \"midi_in\": \"A\", "
        "\"midi_in\": \"B\"}");
    EXPECT_EQ(setting(path, "flag"), std::nullopt);
    EXPECT_EQ(setting(path, "empty"), std::nullopt);
    EXPECT_EQ(setting(path, "midi_in"), "B");  // the last of a repeated key
    keep_setting(path, "flag", "on");
    EXPECT_EQ(bytes_of(path),
              "{\n  \"alpha\": 3,\n  \"empty\": \"\",\n  \"flag\": \"on\",\n  \"midi_in\": \"B\",\n"
              "  \"version\": 1,\n  \"zeta\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}");
}

TEST(LiveSettings, AFailedWriteIsOnlySaid) {
    const auto dir = fresh("d");
    put(dir / "file", "x");
    testing::internal::CaptureStderr();
    keep_setting(dir / "file" / "settings.json", "sliders", "2");  // a file where a folder must be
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
