// The composing program's part render and video requests: the WAV file's bytes, the
// output rules (only ".wav", never over another kind of file or through a link, written
// whole, over nothing but an earlier part render, whose permissions it keeps), the answer's message, the level and the velocity curve, the render's failures;
// "/qv/make_video"'s arguments, the time-left and saved-video texts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/part_render.hpp"
#include "rhombel/live/app/video_hand.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/presets/sound_choice.hpp"
#include "rhombel/render/band_level.hpp"
#include "held_sink.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel/video/song/song.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using namespace rhombel::live;
namespace fs = std::filesystem;
using rhombel::osc::Arg;

fs::path scratch() {
    static int n = 0;
    return test_support::fresh_dir(std::to_string(++n));
}

using test_support::read_file;
using test_support::write_file;

// A type-0 MIDI file at 480 ticks a quarter (500,000 us: 1 s = 960 ticks) with the given
// track bytes (delta times already in).
std::string midi_file(const std::string& track) {
    std::string f = std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14);
    f += "MTrk";
    const std::string body = track + std::string("\0\xFF\x2F\0", 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    f += static_cast<char>(n >> 24);
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    return f + body;
}

// Two notes: velocity 127 at 0 s and velocity 1 at 0.5 s (240 ticks at 120 bpm).
std::string two_notes() {
    return midi_file(std::string("\0\x90\x24\x7F", 4) + std::string("\x83\x60\x90\x26\x01", 5) +
                     std::string("\x10\x80\x24\0", 4) + std::string("\0\x80\x26\0", 4));
}

struct Part {
    std::shared_ptr<test_support::ClickLog> log = std::make_shared<test_support::ClickLog>();
    PartJob job;
    explicit Part(const fs::path& dir, float click = 0.5f) {
        job.request.midi = (dir / "song.mid").string();
        job.request.out = (dir / "part.wav").string();
        job.rate = 48000;
        rhombel::LayerPreset layer;
        layer.params = *rhombel::player_preset("default");
        job.heard.layers.push_back(layer);
        job.build = [log = log, click](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            return EnginePtr(std::make_unique<test_support::ClickEngine>(log, true, 0.0f, click));
        };
    }
};

std::vector<float> samples_of(const std::string& wav) {
    std::vector<float> out((wav.size() - 68 - part_mark().size()) / 4);
    std::memcpy(out.data(), wav.data() + 68, out.size() * 4);
    return out;
}

TEST(PartRender, WavHeaderBytes) {
    const std::string h = wav_header(48000, 10);
    ASSERT_EQ(h.size(), 68u);
    const unsigned char expect[68] = {
        'R',  'I',  'F',  'F',  180,  0,    0,    0,    'W',  'A', 'V',  'E',  'f',  'm',  't',  ' ',  40,
        0,    0,    0,    0xFE, 0xFF, 2,    0,    0x80, 0xBB, 0,   0,    0x00, 0xDC, 0x05, 0,    8,    0,
        32,   0,    22,   0,    32,   0,    3,    0,    0,    0,   0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
        0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71, 'd', 'a',  't',  'a',  80,   0,    0,    0};
    EXPECT_EQ(std::memcmp(h.data(), expect, 68), 0);
    // The mark after the samples, counted in the RIFF size (80 + 60 + 40 = 180).
    EXPECT_EQ(part_mark(), std::string("LIST\x20\0\0\0INFOISFT\x14\0\0\0Rhombel part render\0", 40));
}

TEST(PartRender, MessageTexts) {
    struct Case {
        double seconds;
        std::size_t layers;
        std::optional<float> level;
        double reduction;
        const char* text;
    };
    const Case cases[] = {
        {12.3, 1, std::nullopt, 0, "12.3 s, 1 layer"},
        {11.96, 2, std::nullopt, 0, "12 s, 2 layers"},
        {0, 1, std::nullopt, 0, "0 s, 1 layer"},
        {1.25, 3, 0.0f, -0.0, "1.3 s, 3 layers, band level +0.0 dB, limited 0.0 dB at most"},
        {4, 1, -6.5f, 2.04, "4 s, 1 layer, band level -6.5 dB, limited 2.0 dB at most"},
    };
    for (const Case& c : cases) EXPECT_EQ(part_message(c.seconds, c.layers, c.level, c.reduction), c.text);

    // The window's status line once the render has ended: one full stop, whatever the
    // answer's message ends in.
    EXPECT_EQ(part_status("song.mid", {"done", "8.1 s, 1 layer"}), "Rendered song.mid for Lyrandel: 8.1 s, 1 layer.");
    EXPECT_EQ(part_status("song.mid", {"error", "the output /x/part.flac must be a .wav file"}),
              "Couldn't render song.mid for Lyrandel: the output /x/part.flac must be a .wav file.");
    EXPECT_EQ(part_status("song.mid", {"error", "Rhombel closed before the part was rendered."}),
              "Couldn't render song.mid for Lyrandel: Rhombel closed before the part was rendered.");
}

TEST(PartRender, OutputRules) {
    const fs::path dir = scratch();
    const std::string part = wav_header(48000, 1) + std::string(8, '\0') + std::string(part_mark());
    write_file(dir / "old.wav", part);
    // A WAV file of another writer, and one with the mark after an odd-sized chunk.
    write_file(dir / "recording.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    write_file(dir / "odd.wav", std::string("RIFF\0\0\0\0WAVEjunk\x03\0\0\0abc\0", 24) + std::string(part_mark()));
    write_file(dir / "mark-cut.wav", part.substr(0, part.size() - 1));
    write_file(dir / "text.wav", "not a wave file at all");
    write_file(dir / "short.wav", "RIFF");
    write_file(dir / "notes.txt", "x");
    fs::create_directory(dir / "folder.wav");
    fs::create_symlink(dir / "old.wav", dir / "link.wav");
    fs::create_symlink(dir / "nowhere.wav", dir / "dangling.wav");
    struct Case {
        const char* name;
        const char* refusal;  // empty: allowed
    };
    const Case cases[] = {
        {"new.wav", ""},
        {"NEW.WAV", ""},
        {"old.wav", ""},
        {"odd.wav", ""},
        {"part.flac", "must be a .wav file"},
        {"wav", "must be a .wav file"},
        {"recording.wav", "is a WAV file that Rhombel did not render for Lyrandel, so it is not replaced"},
        {"mark-cut.wav", "is a WAV file that Rhombel did not render for Lyrandel, so it is not replaced"},
        {"text.wav", "is not a WAV file, so it is not replaced"},
        {"short.wav", "is not a WAV file, so it is not replaced"},
        {"folder.wav", "is not a file, so it is not replaced"},
        {"link.wav", "is a symbolic link, which is not followed"},
        {"dangling.wav", "is a symbolic link, which is not followed"},
    };
    for (const Case& c : cases) {
        const auto why = refuse_output(dir / c.name);
        if (std::string(c.refusal).empty()) {
            EXPECT_FALSE(why) << c.name << ": " << why.value_or("");
        } else {
            ASSERT_TRUE(why) << c.name;
            EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
            EXPECT_EQ(why->find('\n'), std::string::npos);
        }
    }
}

TEST(PartRender, ReplacesOnlyAPartRenderAndKeepsItsPermissions) {
    const fs::path dir = scratch();
    write_file(dir / "song.mid", two_notes());
    Part p(dir);
    ASSERT_EQ(render_part(p.job).first, "done");
    const std::string first = read_file(dir / "part.wav");
    EXPECT_TRUE(first.ends_with(part_mark()));
    // Rendered again over itself: the file is replaced, its mode 0600 kept.
    ASSERT_EQ(::chmod((dir / "part.wav").c_str(), 0600), 0);
    ASSERT_EQ(render_part(p.job).first, "done");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "part.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(dir / "part.wav"), first);
    // The user's own recording is left alone, mode and bytes.
    const std::string take =
        std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(16, '\1') + std::string("data\0\0\0\0", 8);
    write_file(dir / "take.wav", take);
    ASSERT_EQ(::chmod((dir / "take.wav").c_str(), 0600), 0);
    p.job.request.out = (dir / "take.wav").string();
    const auto [state, message] = render_part(p.job);
    EXPECT_EQ(state, "error");
    EXPECT_NE(message.find("did not render for Lyrandel"), std::string::npos) << message;
    EXPECT_EQ(read_file(dir / "take.wav"), take);
    ASSERT_EQ(::stat((dir / "take.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PartRender, RendersTheHeardLayersIntoAWavFile) {
    const fs::path dir = scratch();
    write_file(dir / "song.mid", two_notes());
    // What part renders killed on the way left beside the output goes; the user's files of
    // names that look like temporaries stay.
    const std::string gone = std::to_string(test_support::gone_pid());
    write_file(dir / test_support::stale_temporary_name(), std::string(4096, 'x'));
    test_support::put_look_alikes(dir, gone);
    Part p(dir);
    const auto [state, message] = render_part(p.job);
    EXPECT_EQ(state, "done") << message;
    const std::string wav = read_file(dir / "part.wav");
    ASSERT_GE(wav.size(), 68u + part_mark().size());
    const auto frames = (wav.size() - 68 - part_mark().size()) / 8;
    EXPECT_EQ(wav.substr(0, 68), wav_header(48000, frames));
    EXPECT_TRUE(wav.ends_with(part_mark()));
    // The clicks as rendered (unlimited), at 0 s and 0.5 s; the file ends at the last event.
    const auto s = samples_of(wav);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[std::size_t{24000} * 2], 0.5f);
    EXPECT_EQ(message, fmt::format("{} s, 1 layer", std::round(frames / 4800.0) / 10.0));
    // Nothing else was left in the folder (the temporary went into place, the killed
    // runs' temporaries were removed), and the user's files are as they were.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u + test_support::look_alikes(gone).size());
    EXPECT_FALSE(fs::exists(dir / test_support::stale_temporary_name()));
    EXPECT_EQ(test_support::look_alikes_lost(dir, gone), std::vector<std::string>{});
}

// Through the window's tick: the status line names the file the render writes, and then
// tells how the render ended.
THREADED_TEST(PartRender, TheStatusLineNamesTheFileItWrites) {
    const fs::path dir = scratch();
    write_file(dir / "song.mid", two_notes());
    Hooks hooks;
    hooks.layers = [](LayerOp) {};
    hooks.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
        return EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
    };
    auto app = App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
    auto player = rhombel::player::Player::start(std::make_unique<rhombel_core::stream::layers::LayerMix>(48000.0),
                                                 0.02, rhombel::player::SILENT, 0);
    ASSERT_TRUE(player) << player.error();
    app->player.emplace(std::move(*player));
    auto server = rhombel::osc::listen(rhombel::osc::player_side(*app->player), 0, "Rhombel",
                                       rhombel::osc::vivid_colour_finder());
    ASSERT_TRUE(server) << server.error();
    app->osc.emplace(std::move(*server));
    auto peer = rhombel::sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(peer);
    rhombel::osc::RenderAsk ask;
    ask.midi = (dir / "song.mid").string();
    ask.out = (dir / "part4.wav").string();
    ask.id = 4;
    ask.from = rhombel::sys::linux::SocketAddress::loopback(*peer->local_port());
    ASSERT_TRUE(app->osc->renders->send(ask));
    app->tick();
    EXPECT_EQ(app->status, "Rendering part4.wav for Lyrandel.");
    for (int i = 0; i < 2000 && app->status.starts_with("Rendering"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        app->tick();
    }
    EXPECT_TRUE(app->status.starts_with("Rendered part4.wav for Lyrandel: ")) << app->status;
}

// The files in a folder, by name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A part is kept in a file beside its output while it is band-levelled and written: the
// file holds the samples the whole render held in memory gives (clicks every 0.25 s for
// 4 s, three of the file's blocks), with or without a band level; and nothing of it stays,
// whether the part was written, stopped or could not be kept.
TEST(PartRender, KeptBesideItsOutputWithTheHeldSamples) {
    const fs::path dir = scratch();
    std::string track;
    for (int i = 0; i < 16; ++i)
        track += (i == 0 ? std::string("\0", 1) : std::string("\x81\x70", 2)) + std::string("\x90\x24\x7F", 3);
    const std::string bytes = midi_file(track);
    write_file(dir / "song.mid", bytes);
    auto parsed = rhombel_core::midi::parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(parsed);
    const std::optional<float> levels[] = {std::nullopt, -3.0f, 6.0f};
    for (const auto& level : levels) {
        SCOPED_TRACE(level ? *level : 99.0f);
        Part p(dir, 2.0f);
        p.job.request.level = level;
        const auto [state, message] = render_part(p.job);
        ASSERT_EQ(state, "done") << message;

        auto song = rhombel::render::Song::make(parsed->events, 15.0);
        ASSERT_TRUE(song);
        rhombel::render::Offline options;
        if (level) options.live_drive = rhombel::render::band_drive_rounded_once(*level);
        const auto held = test_support::render_held(
            *song, [&](double rate) { return rhombel::render::heard_mix(p.job.heard, 1, 0, rate, p.job.build); },
            options);
        ASSERT_TRUE(held);
        ASSERT_GT(held->sound.left.size(), 65536u * 2);
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < held->sound.left.size(); ++i) {
            interleaved.push_back(held->sound.left[i]);
            interleaved.push_back(held->sound.right[i]);
        }
        const auto got = samples_of(read_file(dir / "part.wav"));
        ASSERT_EQ(got.size(), interleaved.size());
        EXPECT_EQ(std::memcmp(got.data(), interleaved.data(), got.size() * sizeof(float)), 0);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"part.wav", "song.mid"}));
    }

    fs::remove(dir / "part.wav");
    Part stopped(dir);
    stopped.job.closing = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(render_part(stopped.job).second, "Rhombel closed before the part was rendered.");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"song.mid"}));

    // A folder that takes no file, even from the superuser.
    Part unkept(dir);
    unkept.job.request.out = "/sys/rhombel-part.wav";
    EXPECT_EQ(render_part(unkept.job).second, "/sys/rhombel-part.wav could not be written: Permission denied");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"song.mid"}));
}

TEST(PartRender, LevelLimitsThePeaks) {
    const fs::path dir = scratch();
    write_file(dir / "song.mid", two_notes());
    Part p(dir, 4.0f);  // a loud click
    p.job.request.level = 6.0f;
    const auto [state, message] = render_part(p.job);
    ASSERT_EQ(state, "done") << message;
    EXPECT_NE(message.find(", band level +6.0 dB, limited "), std::string::npos) << message;
    float peak = 0;
    for (float v : samples_of(read_file(dir / "part.wav"))) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 0.4467f);
    EXPECT_EQ(message.find("limited 0.0"), std::string::npos) << message;

    // A quiet part that the limiter leaves alone: nothing taken, read as 0.0.
    Part quiet(dir, 0.05f);
    quiet.job.request.level = -20.0f;
    const auto [done, said] = render_part(quiet.job);
    ASSERT_EQ(done, "done") << said;
    EXPECT_TRUE(said.ends_with(", band level -20.0 dB, limited 0.0 dB at most")) << said;
}

TEST(PartRender, VelocityCurveForAllNotes) {
    const fs::path dir = scratch();
    write_file(dir / "song.mid", two_notes());
    for (bool all : {true, false}) {
        Part p(dir);
        rhombel::touch::Touch t;
        t.softest = 40;
        t.loudest = 100;
        t.all_notes = all;
        p.job.curve = t;
        ASSERT_EQ(render_part(p.job).first, "done");
        std::vector<int> velocities;
        for (const auto& e : p.log->events)
            if (e.kind.is_note_on()) velocities.push_back(e.kind.velocity());
        EXPECT_EQ(velocities, (all ? std::vector<int>{100, 40} : std::vector<int>{127, 1})) << all;
    }
}

TEST(PartRender, Failures) {
    const fs::path dir = scratch();
    write_file(dir / "song.mid", two_notes());
    write_file(dir / "bad.mid", "MThd but not really");
    write_file(dir / "text.wav", "keep me");
    {
        Part p(dir);
        p.job.request.midi = (dir / "missing.mid").string();
        EXPECT_EQ(render_part(p.job).second, "the MIDI file could not be read: No such file or directory");
    }
    {
        Part p(dir);
        p.job.request.midi = (dir / "bad.mid").string();
        const auto [state, message] = render_part(p.job);
        EXPECT_EQ(state, "error");
        EXPECT_TRUE(message.starts_with("invalid MIDI file")) << message;
    }
    {
        Part p(dir);
        p.job.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            return rhombel_core::fail_text("no engine today");
        };
        EXPECT_EQ(render_part(p.job), std::make_pair(std::string("error"), std::string("no engine today")));
    }
    {
        Part p(dir);
        p.job.request.out = (dir / "no-folder" / "part.wav").string();
        EXPECT_EQ(render_part(p.job).second,
                  (dir / "no-folder" / "part.wav").string() + " could not be written: No such file or directory");
    }
    {
        Part p(dir);
        p.job.request.out = (dir / "text.wav").string();
        EXPECT_EQ(render_part(p.job).first, "error");
        EXPECT_EQ(read_file(dir / "text.wav"), "keep me");
    }
    {
        // An empty song: a valid file without frames.
        write_file(dir / "empty.mid", midi_file(""));
        Part p(dir);
        p.job.request.midi = (dir / "empty.mid").string();
        EXPECT_EQ(render_part(p.job), std::make_pair(std::string("done"), std::string("0 s, 1 layer")));
        EXPECT_EQ(read_file(dir / "part.wav"), wav_header(48000, 0) + std::string(part_mark()));
    }
}

// The command line's bound on a song's length (3 hours with the 15 s tail) refuses a song
// before any engine is built, with the command line's message; so does a song that a WAV
// file cannot hold at the asked rate.
TEST(PartRender, SongLengthBoundComesFirst) {
    const fs::path dir = scratch();
    // Two notes 4.5e9 s apart, 44 bytes: one tick a quarter, the slowest tempo, the
    // longest delta time.
    const std::string far = std::string("MThd\0\0\0\6\0\0\0\1\0\1MTrk\0\0\0\x16", 22) +
                            std::string("\0\xFF\x51\x03\xFF\xFF\xFF\0\x90\x24\x7F\xFF\xFF\xFF\x7F\x90\x26\x7F", 18) +
                            std::string("\0\xFF\x2F\0", 4);
    ASSERT_EQ(far.size(), 44u);
    // A note at 10800 s (960 ticks a second): the bound exactly (the tail after it does not
    // count); one tick later is over it.
    auto note_at = [](std::uint32_t ticks) {
        std::string delta;
        for (int shift = 21; shift > 0; shift -= 7)
            if (ticks >> shift) delta += static_cast<char>(0x80 | ((ticks >> shift) & 0x7F));
        delta += static_cast<char>(ticks & 0x7F);
        return midi_file(std::string("\0\x90\x24\x7F", 4) + delta + std::string("\x90\x26\x7F", 3));
    };
    struct Case {
        const char* name;
        std::string midi;
        double rate;
        const char* answer;  // empty: past the checks, so the engine is built
    };
    const Case cases[] = {
        {"4.5e9 s", far, 48000, "the song lasts 1250999:49:03; songs of up to 3:00:00 can be rendered"},
        {"one tick over", note_at(10800 * 960 + 1), 48000,
         "the song lasts 3:00:01; songs of up to 3:00:00 can be rendered"},
        {"at the bound", note_at(10800 * 960), 48000, ""},
        // 2796 s at 192 kHz fill a WAV file's 4 GiB; 2797 s do not fit.
        {"a WAV file's worth at 192 kHz", note_at(2796 * 960), 192000, ""},
        {"beyond a WAV file at 192 kHz", note_at(2797 * 960), 192000, "2797 s is too long for a WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "song.mid", c.midi);
        Part p(dir);
        p.job.rate = c.rate;
        bool built = false;
        p.job.build = [&built](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            built = true;
            return rhombel_core::fail_text("built");
        };
        const auto [state, message] = render_part(p.job);
        EXPECT_EQ(state, "error");
        EXPECT_EQ(message, *c.answer ? c.answer : "built");
        EXPECT_EQ(built, !*c.answer);
        EXPECT_FALSE(fs::exists(dir / "part.wav"));
    }
}

TEST(VideoHand, RequestsFromTheComposingProgram) {
    // Each request dropped unanswered tells its asker "cancelled": the asker is this test.
    auto asker = rhombel::sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(asker.has_value());
    rhombel::osc::VideoAsk ask;
    ask.from = rhombel::sys::linux::SocketAddress::loopback(*asker->local_port());
    ask.args = {Arg::Str("/music/My Song.mid")};
    auto r = video_request_of(ask);
    EXPECT_EQ(r.path, "/music/My Song.mid");
    EXPECT_EQ(r.title, rhombel::video::song::title_of("/music/My Song.mid"));
    EXPECT_FALSE(r.preset_text);
    ASSERT_TRUE(std::holds_alternative<rhombel::video::hand::Choices>(r.choices));
    EXPECT_EQ(std::get<rhombel::video::hand::Choices>(r.choices), rhombel::video::hand::Choices{});
    EXPECT_EQ(std::get<bool>(r.folder_choice), false);
    EXPECT_EQ(r.reply.to(), ask.from);

    // A blank title, a 300-character one, switches by kind, the position as a float.
    ask.args = {Arg::Str("/s.mid"),    Arg::Str("   "), Arg::Str("Kit"),   Arg::Str("line"),     Arg::Str("warm"),
                Arg::Str("Landscape"), Arg::Str("on"),  Arg::Float(0.0f),  Arg::Str("LYRANDEL"), Arg::Str(""),
                Arg::Str(""),          Arg::Int(0),     Arg::Float(499.5f)};
    r = video_request_of(ask);
    EXPECT_EQ(r.title, rhombel::video::song::title_of("/s.mid"));
    EXPECT_EQ(r.preset_text, "Kit");
    auto c = std::get<rhombel::video::hand::Choices>(r.choices);
    EXPECT_EQ(c.second, "line");
    EXPECT_EQ(c.theme, rhombel::video::draw::ThemeName::Warm);
    EXPECT_TRUE(c.landscape);
    EXPECT_TRUE(c.tag);    // a text counts as not given
    EXPECT_FALSE(c.card);  // 0.0
    EXPECT_FALSE(c.bar);   // 0
    EXPECT_EQ(c.position_wide, 500);
    EXPECT_EQ(c.position_tall, 500);
    EXPECT_EQ(std::get<bool>(r.folder_choice), true);

    // Positions beyond any whole number are capped, not wrapped.
    for (const auto& [sent, want] : {std::pair{1e30f, 1000},
                                     {-1e30f, 0},
                                     {std::numeric_limits<float>::infinity(), 1000},
                                     {-std::numeric_limits<float>::infinity(), 0}}) {
        ask.args.back() = Arg::Float(sent);
        const auto kept = std::get<rhombel::video::hand::Choices>(video_request_of(ask).choices);
        EXPECT_EQ(kept.position_wide, want) << sent;
    }

    std::string long_title;
    for (int i = 0; i < 300; ++i) long_title += "\u00e9";
    ask.args = {Arg::Str("/s.mid"), Arg::Str(long_title), Arg::Other(), Arg::Other(),       Arg::Str("red"),
                Arg::Other(),       Arg::Other(),         Arg::Other(), Arg::Str("desktop")};
    r = video_request_of(ask);
    EXPECT_EQ(r.title.size(), 400u);  // 200 two-byte characters
    EXPECT_EQ(std::get<std::string>(r.choices),
              "The video's colors must be Vantle, Warm or Light, not \u201cred\u201d.");
    EXPECT_EQ(std::get<std::string>(r.folder_choice),
              "The video's folder must be lyrandel or rhombel, not \u201cdesktop\u201d.");

    ask.args = {Arg::Str("/s.mid"), Arg::Other(), Arg::Other(), Arg::Other(), Arg::Other(), Arg::Str("Square")};
    EXPECT_EQ(std::get<std::string>(video_request_of(ask).choices),
              "The video's shape must be vertical or landscape, not \u201csquare\u201d.");
    ask.args = {Arg::Str("/s.mid"), Arg::Other(), Arg::Other(), Arg::Other(), Arg::Other(),      Arg::Other(),
                Arg::Other(),       Arg::Other(), Arg::Other(), Arg::Other(), Arg::Str("#FF800")};
    EXPECT_EQ(std::get<std::string>(video_request_of(ask).choices),
              "The video's note color must be colors or #RRGGBB, not \u201c#FF800\u201d.");
}

TEST(VideoHand, ProgressAndResultTexts) {
    // The job's own estimate when it has one; else the time so far scaled by the share to
    // do, from 20 thousandths on; nothing left once done.
    constexpr std::uint32_t none = rhombel::video::make::Progress::NO_ESTIMATE;
    const struct {
        std::uint32_t permille, estimate;
        double since_start;
        const char* text;
    } cases[] = {
        {250, none, 30.0, "1:30 left"},
        {15, none, 1.3, ""},
        {19, none, 60.0, ""},
        {20, none, 1.0, "0:49 left"},          // 49 s exactly
        {333, none, 10.0, "0:21 left"},        // 20.03 s, rounded up
        {20, none, 1e12, "71582788:15 left"},  // at most 2^32 - 1 s
        {999, none, 0.5, "0:01 left"},
        {1000, none, 90.0, "0:00 left"},
        {1000, 1, 90.0, "0:00 left"},
        {500, 125, 1.0, "2:05 left"},
        {5, 125, 0.1, "2:05 left"},
        {500, 0, 1.0, "0:00 left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_left(c.permille, c.estimate, c.since_start), c.text)
            << c.permille << " " << c.estimate << " " << c.since_start;

    rhombel::video::make::Made made;
    made.path = "/v/a.mp4";
    made.length = 125.4;
    made.took = 61.6;
    EXPECT_EQ(saved_message(made), "Saved the video /v/a.mp4 (2:05, made in 62 s).");
    made.software = true;
    made.length = -1;
    EXPECT_EQ(saved_message(made),
              "Saved the video /v/a.mp4 (0:00, made in 62 s). The graphics hardware's encoder failed, so FFmpeg's own "
              "encoder made it.");
}

}  // namespace
