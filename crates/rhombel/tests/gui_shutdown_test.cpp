// The main window's shutdown with a silent player: a take being recorded, one fading out
// after Record, and one already handed to its writer are each on the disk, whole, with
// their MIDI twins, by the time the window's object is gone; no temporary is left. Every
// way the window closes (Ctrl+Esc, Ctrl+Q answered, the close button) ends in this drop.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/audio/decode.hpp"
#include "rhombel_core/midi/parse.hpp"

namespace rhombel::live::gui {
namespace {

namespace fs = std::filesystem;

// Waits up to 20 s for `ok`, looking every 5 ms.
template <class F>
bool soon(F ok) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

enum class Closing {
    Recording,  // the take is being recorded
    Fading,     // Record pressed once: the take is in its fade-out
    Writing,    // the take has ended and its writer has started
};

struct Case {
    const char* name;
    Closing closing;
};

class Shutdown : public ::testing::TestWithParam<Case> {};

THREADED_TEST_P(Shutdown, TheTakeIsWrittenWholeBeforeTheAppGoes) {
    const Case c = GetParam();
    const fs::path recordings = test_support::fresh_dir(std::string("gui-shutdown-") + c.name) / "recordings";
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.midi = MidiPorts::none();
    auto app = App::detached(*player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
    app->recordings = recordings;
    app->ring_out = true;
    // A steady tone: the take never falls silent, so only the shutdown ends it.
    auto log = std::make_shared<test_support::ClickLog>();
    auto started =
        player::Player::start(std::make_unique<test_support::ClickEngine>(log, true, 0.1f), 0.02, player::SILENT, 0);
    ASSERT_TRUE(started) << started.error();
    app->player.emplace(std::move(*started));
    app->output_mode = player::SILENT;
    const std::shared_ptr<player::Stats> stats = app->player->stats;
    const double rate = app->player->clock->rate;
    auto gui = std::make_unique<Gui>(std::move(app), Faces::find());
    App& a = gui->app();

    a.record();
    ASSERT_TRUE(soon([&] { return stats->take_state.load() == player::TAKE_ARMED; }));
    a.hold_key_at(true, 38, 100);
    a.hold_key_at(false, 38, 0);
    ASSERT_TRUE(soon([&] { return stats->take_state.load() == player::TAKE_RECORDING; }));
    ASSERT_TRUE(soon([&] { return stats->take_frames.load() >= static_cast<std::uint64_t>(1.3 * rate); }));
    a.collect_takes(false);  // as the frames do
    if (c.closing == Closing::Fading) {
        a.record();
        EXPECT_EQ(a.status, "Ending the take. It fades out over 4 s; press Record again to end it at once.");
        // Two blocks more: the player has taken the record-off and is in the take's tail.
        const std::uint64_t asked = stats->take_frames.load();
        ASSERT_TRUE(soon([&] { return stats->take_frames.load() >= asked + 2048; }));
        ASSERT_EQ(stats->take_state.load(), player::TAKE_RECORDING);
    } else if (c.closing == Closing::Writing) {
        a.record();
        a.record();
        ASSERT_TRUE(soon([&] { return stats->take_state.load() == player::TAKE_IDLE; }));
        a.collect_takes(false);
        ASSERT_EQ(a.take_writers.size(), 1u);
        EXPECT_EQ(a.status, "Writing the take.");
    }
    // Everything recorded up to the close is in the file.
    const std::uint64_t before_close = stats->take_frames.load();
    gui.reset();
    const std::uint64_t recorded = stats->take_frames.load();

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(recordings)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << "a FLAC file and its MIDI twin, no temporary";
    const fs::path flac = files[0];
    const fs::path mid = files[1];
    EXPECT_EQ(flac.extension(), ".flac");
    EXPECT_TRUE(flac.filename().string().ends_with("_1_notes.flac")) << flac;
    EXPECT_EQ(mid.stem(), flac.stem());
    EXPECT_EQ(mid.extension(), ".mid");

    auto sound = rhombel_core::audio::decode(flac);
    ASSERT_TRUE(sound) << sound.error();
    EXPECT_EQ(sound->stopped, "");
    EXPECT_EQ(sound->rate, 48000u);
    const std::uint64_t frames = sound->samples.size() / 2;
    EXPECT_GE(frames, before_close);
    EXPECT_LE(frames, recorded);

    const std::string bytes = test_support::read_file(mid);
    auto song = rhombel_core::midi::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(song) << song.error();
    std::vector<double> ons;
    for (const auto& e : song->events)
        if (e.kind.is_note_on()) ons.push_back(e.time);
    ASSERT_EQ(ons.size(), 1u);
    // The note starts the take after its second of lead-in.
    EXPECT_NEAR(ons[0], 1.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Closing, Shutdown,
                         ::testing::Values(Case{"recording", Closing::Recording}, Case{"fading", Closing::Fading},
                                           Case{"writing", Closing::Writing}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rhombel::live::gui
