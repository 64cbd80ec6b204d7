// The plug-in going away while a take records: terminated by the host, released without
// terminate, or set up at another rate (the application is built anew). The take is in the
// recordings folder, whole, with its MIDI twin, by the time the call returns; no temporary
// is left. The editor has no Record button inside a host, so the take is started through
// the hosted player's command channel.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "mini_host.hpp"
#include "rhombel_core/audio/decode.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_vst/plugin.hpp"

namespace {

using namespace mini_host;
namespace fs = std::filesystem;
using rhombel_vst::Plugin;

enum class Going { Terminated, Released, Rebuilt };

// The name is used for the home folder and for the test's name, so it must be unique and hold only
// characters GoogleTest accepts there.
struct Case {
    const char* name;
    Going going;
};

class Teardown : public ::testing::TestWithParam<Case> {};

THREADED_TEST_P(Teardown, ATakeRecordingIsWrittenWhole) {
    const Case c = GetParam();
    // Each case gets its own home, because the file count below expects nothing else in the
    // recordings folder. The variable is set before the plug-in exists, so that the application
    // takes its folder from it.
    const fs::path home = fs::path(std::getenv("HOME")) / (std::string("teardown-") + c.name);
    ::setenv("RHOMBEL_HOME", home.c_str(), 1);
    auto* plugin = new Plugin(std::make_shared<rhombel_vst::Locked<std::optional<rhombel_vst::Kept>>>(),
                              std::make_shared<rhombel_vst::Locked<rhombel_vst::Host>>());
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(plugin->processor.setupProcessing(&setup), kResultOk);
    // Belongs to the plug-in and is gone or replaced after the teardown, so it must not be used
    // past the switch.
    rhombel::live::App& app = plugin->kept->value->hosted->app();
    ASSERT_EQ(app.recordings, home / "recordings");
    const std::shared_ptr<rhombel::player::Stats> stats = app.player->stats;
    ASSERT_TRUE(app.player->commands.send(rhombel::player::Cmd::Record{std::nullopt, true}));

    std::vector<float> left(512), right(512);
    float* channels[] = {left.data(), right.data()};
    AudioBusBuffers out{2, 0, {channels}};
    // An ASSERT in here leaves only the lambda; the test itself goes on.
    const auto block = [&](std::vector<Event> list) {
        Events events;
        events.list = std::move(list);
        ProcessData d{};
        d.symbolicSampleSize = kSample32;
        d.numSamples = 512;
        d.numOutputs = 1;
        d.outputs = &out;
        d.inputEvents = &events;
        ASSERT_EQ(plugin->processor.process(&d), kResultOk);
    };
    // The command sent above is picked up while a block is processed, so one empty block is needed
    // before the take is armed.
    block({});
    ASSERT_EQ(stats->take_state.load(), rhombel::player::TAKE_ARMED);
    block({Events::note_on(100, 9, 38, 0.8f)});
    // The strike starts the take, but not necessarily in its own block. The wait is bounded at 60
    // blocks, 30720 frames or 0.64 s.
    for (int i = 0; i < 60 && stats->take_state.load() != rhombel::player::TAKE_RECORDING; ++i) block({});
    ASSERT_EQ(stats->take_state.load(), rhombel::player::TAKE_RECORDING);
    block({Events::note_off(0, 9, 38)});
    for (int i = 0; i < 40; ++i) block({});
    const std::uint64_t recorded = stats->take_frames.load();
    // At most 103 blocks, 52736 frames, have been processed, yet the take must exceed 68480. The
    // rest is a lead of about a second before the strike, which the MIDI check at the end
    // confirms.
    ASSERT_GT(recorded, 48000u + 40u * 512u);

    switch (c.going) {
        case Going::Terminated:
            EXPECT_EQ(plugin->component.terminate(), kResultOk);
            plugin->release();
            break;
        case Going::Released: plugin->release(); break;
        // The plug-in stays alive here while the files are checked, so setupProcessing itself must
        // have finished the take.
        case Going::Rebuilt: {
            ProcessSetup other{kRealtime, kSample32, 512, 44100.0};
            EXPECT_EQ(plugin->processor.setupProcessing(&other), kResultOk);
            EXPECT_EQ(plugin->kept->value->rate, 44100u);
            break;
        }
    }

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(home / "recordings")) files.push_back(e.path());
    // Directory order is unspecified. With equal stems, ".flac" sorts before ".mid", which the
    // indexes below rely on.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << "a FLAC file and its MIDI twin, no temporary";
    EXPECT_TRUE(files[0].filename().string().ends_with("_1_notes.flac")) << files[0];
    EXPECT_EQ(files[1].filename().string(), files[0].stem().string() + ".mid");

    auto sound = rhombel_core::audio::decode(files[0]);
    ASSERT_TRUE(sound) << sound.error();
    EXPECT_EQ(sound->stopped, "");
    EXPECT_EQ(sound->rate, 48000u);
    // No block came after the teardown began: every frame recorded is in the file.
    EXPECT_EQ(sound->samples.size() / 2, recorded);

    std::ifstream in(files[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto song = rhombel_core::midi::parse(bytes);
    ASSERT_TRUE(song) << song.error();
    std::vector<double> ons;
    for (const auto& e : song->events)
        if (e.kind.is_note_on()) ons.push_back(e.time);
    ASSERT_EQ(ons.size(), 1u);
    // The note lies one second into the take, give or take one block of 512 frames, about 0.011 s.
    EXPECT_NEAR(ons[0], 1.0, 512.0 / 48000.0);

    // The other two cases released the plug-in in the switch; a second release there would touch a
    // freed object.
    if (c.going == Going::Rebuilt) plugin->release();
}

INSTANTIATE_TEST_SUITE_P(Going, Teardown,
                         ::testing::Values(Case{"terminated", Going::Terminated}, Case{"released", Going::Released},
                                           Case{"rebuilt", Going::Rebuilt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
