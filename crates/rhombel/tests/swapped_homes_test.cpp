// The folders that are named by the environment or kept in the home folder reach their
// folder by the writers' walk and work in what it reached: the calibration cache, a take,
// a preset saved and a preset deleted in the home folder, a damaged settings file set
// aside, and the player's tap. Another
// user keeps exchanging a folder of its own on the way with a link to one of the caller's;
// every run works in that user's folder or is refused, and the caller's folder stays as it
// was, modes included, with nothing added.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/app/takes.hpp"
#include "rhombel/player/tap.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/stream/drums/span_file.hpp"
#include "swapped_folder.hpp"

namespace {

using namespace test_support;
using namespace rhombel::live;
namespace drums = rhombel_core::stream::drums;

// A home folder of the caller's: a saved preset, a deleted one and a take.
void home_of_mine(const fs::path& mine) {
    fs::create_directories(mine / "presets" / "deleted");
    fs::create_directories(mine / "recordings");
    write_file(mine / "presets" / "Kit.json", "the caller's own preset");
    write_file(mine / "presets" / "deleted" / "Kit.json", "the caller's deleted preset");
    write_file(mine / "recordings" / "2026-01-02_000000_1_notes.flac", "the caller's take");
}

std::unique_ptr<App> app_at(const fs::path& home) {
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.midi = MidiPorts::none();
    hooks.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
        return EnginePtr(std::make_unique<ClickEngine>(std::make_shared<ClickLog>()));
    };
    auto app = App::detached(*rhombel::player_preset("default"),
                             std::string(rhombel::product::current().default_preset), 48000, std::move(hooks));
    app->home = home;
    app->recordings = home / "recordings";
    return app;
}

// A tenth of a second of a quiet, steady sound with one note in it.
Take short_take() {
    Take take;
    take.audio.emplace_back(9600, 0.05f);
    take.events.emplace_back(100, 9, rhombel_core::midi::EventKind::NoteOn(38, 100));
    return take;
}

// One run in the trap: true when it worked in the other user's folder, false when it was
// refused, with the refusal checked.
using OneRun = std::function<bool(const Trap&)>;

struct Case {
    const char* what;
    std::function<void(const fs::path& mine)> fill;
    std::function<OneRun()> start;  // what the runs share (an App, the environment)
};

// A hundred runs of the case while another user swaps the trap's folder with the link to
// the caller's folder, which stays as the case filled it.
void hundred_swapped_runs(const Case& c) {
    SCOPED_TRACE(c.what);
    Trap trap(Swapping::NOBODY, c.fill);
    const OneRun run = c.start();
    Swapping other(trap);
    ASSERT_TRUE(other.started()) << "the swapping child could not start";
    int there = 0;
    int refused = 0;
    for (int i = 0; i < 100; ++i) ++(run(trap) ? there : refused);
    EXPECT_TRUE(other.stop()) << "the swapping child stopped on its own";
    trap.expect_untouched();
    std::printf("%s: %d in the other user's folder, %d refused\n", c.what, there, refused);
}

TEST(SwappedFolder, TheCacheTakesPresetsAndSettingsNeverReachTheCallersFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user swaps the folder: root only";
    const char* kept_cache = std::getenv("XDG_CACHE_HOME");
    const std::string cache_home = kept_cache != nullptr ? kept_cache : "";
    const bool spans_on = drums::SPANS_ON_DISK.exchange(true);
    std::tm when{};
    when.tm_year = 126;
    when.tm_mday = 2;

    const Case cases[] = {
        {"the calibration cache",
         [](const fs::path& mine) {
             // A cache folder of the caller's that others may read: its mode is kept.
             fs::create_directory(mine / "rhombel-spans");
             ::chmod((mine / "rhombel-spans").c_str(), 0755);
             write_file(mine / "rhombel-spans" / "0123456789abcdef.span", "the caller's span");
         },
         [] {
             return [](const Trap& trap) {
                 ::setenv("XDG_CACHE_HOME", trap.ndir.c_str(), 1);
                 const auto file = drums::span_file("a piece");
                 EXPECT_TRUE(file);
                 if (!file) return false;
                 drums::store_span(*file, 20.0);
                 return drums::read_span(*file) == std::optional<double>(20.0);
             };
         }},
        {"a take", home_of_mine,
         [&] {
             return [&](const Trap& trap) {
                 const auto said = save_take(short_take(), 0, 48000, trap.ndir / "recordings",
                                             rhombel_core::loudness::FileLevel::EngineLevel(), when);
                 if (said) return true;
                 EXPECT_EQ(said.error(), "the recordings folder could not be made: Permission denied");
                 return false;
             };
         }},
        // A home folder of the caller's without presets: none is made there.
        {"a preset saved", [](const fs::path& mine) { write_file(mine / "notes.txt", "the caller's own notes"); },
         [] {
             std::shared_ptr<App> app = app_at({});
             return [app](const Trap& trap) {
                 app->home = trap.ndir;
                 app->dialog = Dialog{Dialog::Naming{0, std::string("Kit"), "Save preset", "Kit"}};
                 app->confirm_dialog();
                 if (app->status == "Preset saved: Kit.") return true;
                 EXPECT_EQ(app->status, "The preset could not be saved: Permission denied.");
                 return false;
             };
         }},
        {"a preset deleted", home_of_mine,
         [] {
             std::shared_ptr<App> app = app_at({});
             return [app](const Trap& trap) {
                 app->home = trap.ndir;
                 // A preset to delete in the other user's folder, put there by the writers'
                 // rule too: where the swap refuses it, the delete finds no file.
                 (void)rhombel::write_whole(trap.ndir / "presets" / "Kit.json", "a preset in their folder");
                 app->delete_preset_file(trap.ndir / "presets" / "Kit.json", "Kit");
                 if (app->status == "Preset deleted: Kit.") return true;
                 EXPECT_TRUE(app->status == "The preset Kit could not be deleted: Permission denied." ||
                             app->status == "The preset Kit could not be deleted: No such file or directory.")
                     << app->status;
                 return false;
             };
         }},
        // A damaged settings file, set aside before the write (the video choices file is
        // readied for its rewrite by the same code).
        {"a settings file set aside", [](const fs::path& mine) { write_file(mine / "settings.json", "not JSON"); },
         [] {
             return [](const Trap& trap) {
                 const fs::path path = trap.ndir / "settings.json";
                 (void)rhombel::write_whole(path, "not JSON");
                 testing::internal::CaptureStderr();
                 const std::string said = keep_setting(path, "delay", "0.025");
                 (void)testing::internal::GetCapturedStderr();
                 if (said.empty() || said.starts_with("The settings file couldn't be read (not valid JSON"))
                     return true;
                 EXPECT_EQ(said, fmt::format("The settings file {} can't be read (Permission denied), so settings "
                                             "aren't kept in it.",
                                             path.string()));
                 return false;
             };
         }},
    };
    for (const Case& c : cases) hundred_swapped_runs(c);

    drums::SPANS_ON_DISK.store(spans_on);
    if (kept_cache != nullptr)
        ::setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

// The tap is written by a thread of its own.
THREADED_TEST(SwappedFolder, TheTapNeverReachesTheCallersFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user swaps the folder: root only";
    hundred_swapped_runs(Case{"the tap",
                              [](const fs::path& mine) { write_file(mine / "tap.wav", "the caller's own tap"); },
                              [] {
                                  return [](const Trap& trap) {
                                      const std::string path = (trap.ndir / "tap.wav").string();
                                      auto stop = std::make_shared<std::atomic<bool>>(true);
                                      testing::internal::CaptureStderr();
                                      rhombel::player::Tap tap = rhombel::player::tap_start(path, 48000, stop);
                                      const std::string said = testing::internal::GetCapturedStderr();
                                      if (tap.writer.joinable()) tap.writer.join();
                                      if (tap.ring) return true;
                                      EXPECT_EQ(said, fmt::format("the tap {}: Permission denied\n", path));
                                      return false;
                                  };
                              }});
}

}  // namespace
