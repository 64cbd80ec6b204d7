// The video job end to end on a tiny song with a small test engine: the sound track's
// length, fade, determinism and cancel; the job's refusals and its sweep of stale
// temporaries; the running handle's news to an asker.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "held_sink.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel/video/hand/running.hpp"
#include "rhombel/video/make/make.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel/render/song.hpp"
#include "rhombel/video/make/sound.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/midi/parse.hpp"

namespace {

using namespace rhombel::video;
namespace fs = std::filesystem;
using rhombel_core::stream::Engine;

// Every note-on starts a 440 Hz tone that decays over about 0.1 s.
class BeepEngine final : public Engine {
public:
    void event(std::size_t offset, rhombel_core::midi::EventKind kind) noexcept override {
        if (kind.is_note_on()) {
            start_ = offset;
            level_ = kind.velocity() / 127.0f;
        }
    }
    void process(std::span<float> left, std::span<float> right) noexcept override {
        for (std::size_t i = 0; i < 1024; ++i) {
            if (i == start_) {
                amp_ = level_;
                start_ = SIZE_MAX;
            }
            const float v = amp_ * std::sin(phase_);
            phase_ += 2.0f * 3.14159265f * 440.0f / 48000.0f;
            amp_ *= 0.9995f;
            left[i] = v;
            right[i] = v;
        }
    }
    bool pieces() const noexcept override { return false; }
    void process_piece(std::span<float>, std::span<float>) noexcept override {}
    bool idle() const noexcept override { return amp_ < 1e-4f && start_ == SIZE_MAX; }
    std::size_t active_voices() const noexcept override { return amp_ > 1e-4f ? 1 : 0; }
    void prefetch(std::uint8_t, std::uint8_t) noexcept override {}
    void forget_announced() noexcept override {}
    std::size_t notes_ahead() const noexcept override { return 0; }
    rhombel_core::stream::Parts take_parts() noexcept override { return {}; }
    rhombel_core::stream::Parts last_piece() const noexcept override { return {}; }
    void prefetch_on(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    void event_on(std::size_t offset, std::uint8_t, rhombel_core::midi::EventKind kind) noexcept override {
        event(offset, kind);
    }
    rhombel_core::stream::layers::LayerMix* layers() noexcept override { return nullptr; }
    std::optional<rhombel_core::stream::TakenRoom> take_room() override { return std::nullopt; }

private:
    std::size_t start_ = SIZE_MAX;
    float level_ = 0.0f;
    float amp_ = 0.0f;
    float phase_ = 0.0f;
};

make::EngineMaker beeps() {
    return [](double) -> rhombel_core::Result<std::unique_ptr<Engine>> { return std::make_unique<BeepEngine>(); };
}

// Four notes in half a second (480 ticks a quarter, 120 bpm), or none.
std::string tiny_midi(bool notes = true) {
    std::string track;
    if (notes) {
        for (int i = 0; i < 4; ++i) {
            track += std::string{0x00, char(0x99), char(36 + i), 100};
            track += std::string{char(0x81), 0x70, char(0x89), char(36 + i), 0};  // 240 ticks later
        }
    }
    track += std::string{0x00, char(0xFF), 0x2F, 0x00};
    const auto n = static_cast<std::uint32_t>(track.size());
    return std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + "MTrk" +
           std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + track;
}

// Two hits 4.5e9 s apart: one quarter a tick at the slowest tempo (16.777215 s a
// quarter), the second hit 268,435,455 ticks after the first.
std::string far_apart_midi() {
    std::string track = std::string{0x00, char(0xFF), 0x51, 0x03, char(0xFF), char(0xFF), char(0xFF)};
    track += std::string{0x00, char(0x99), 36, 100, 0x01, char(0x89), 36, 0};
    track += std::string{char(0xFF), char(0xFF), char(0xFF), 0x7F, char(0x99), 38, 100, 0x01, char(0x89), 38, 0};
    track += std::string{0x00, char(0xFF), 0x2F, 0x00};
    const auto n = static_cast<std::uint32_t>(track.size());
    return std::string("MThd\0\0\0\6\0\0\0\1\0\1", 14) + "MTrk" +
           std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + track;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The video's sound beside `folder`/video.mp4, every sample as the encoder reads it.
rhombel_core::Result<std::vector<std::int16_t>> sound_samples(const std::string& midi, double length,
                                                              make::Progress& progress, const fs::path& folder,
                                                              const make::EngineMaker& engine = beeps(),
                                                              const std::bitset<128>& left_out = {},
                                                              std::string* level = nullptr) {
    auto got = make::sound(bytes_of(midi), engine, std::nullopt, length, folder, progress, left_out);
    if (!got) return std::unexpected(got.error());
    if (level != nullptr) *level = got->level();
    std::vector<std::int16_t> all(2 * got->frames());
    for (std::size_t at = 0; at < all.size(); at += 3200) {
        const std::size_t n = std::min<std::size_t>(3200, all.size() - at);
        if (auto read = got->next(std::span(all).subspan(at, n)); !read) return std::unexpected(read.error());
    }
    return all;
}

// The video's sound made in memory: every frame of the render held, cut or padded, its last
// 1.2 s faded in a straight line, levelled to -14 LUFS and dithered from a fixed state.
std::vector<std::int16_t> held_sound(const std::string& midi, double length) {
    auto parsed = rhombel_core::midi::parse(bytes_of(midi));
    const double last = parsed->events.empty() ? 0.0 : parsed->events.back().time;
    auto song = rhombel::render::Song::make(std::move(parsed->events), std::max(length - last, 0.0) + 0.1, {});
    auto rendered = test_support::render_held(*song, beeps(), rhombel::render::Offline{});
    const std::size_t n = make::sound_frames(length);
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    const auto& played = rendered->sink;  // every frame, untrimmed
    std::copy_n(played.left.begin(), std::min(n, played.left.size()), left.begin());
    std::copy_n(played.right.begin(), std::min(n, played.right.size()), right.begin());
    const std::size_t m = std::min<std::size_t>(n, 57600);
    for (std::size_t k = 0; k < m; ++k) {
        const float gain = static_cast<float>(m - k) / static_cast<float>(m);
        left[n - m + k] *= gain;
        right[n - m + k] *= gain;
    }
    (void)rhombel_core::loudness::FileLevel::Lufs(-14.0).apply(left, right, 48000.0);
    std::uint32_t x = 0x2545F491u;
    auto dithered = [&x](float v) {
        float d = 0.0f;
        for (const float sign : {1.0f, -1.0f}) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            d += sign * static_cast<float>(x) * 0x1p-32f;
        }
        return static_cast<std::int16_t>(std::clamp(std::round(v * 32767.0f + d), -32768.0f, 32767.0f));
    };
    std::vector<std::int16_t> out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(dithered(left[i]));
        out.push_back(dithered(right[i]));
    }
    return out;
}

TEST(VideoSound, ExactLengthFadedAndRepeatable) {
    const std::string midi = tiny_midi();
    const fs::path folder = test_support::fresh_dir("video-sound");
    make::Progress progress;
    std::string level;
    auto a = sound_samples(midi, 2.02, progress, folder, beeps(), {}, &level);
    ASSERT_TRUE(a.has_value()) << a.error();
    EXPECT_EQ(a->size(), 2u * 96960);
    EXPECT_EQ(progress.permille.load(), 250u);
    EXPECT_FALSE(level.empty());
    // The last sample is faded to 1/57600 of its level: only dither is left.
    EXPECT_LE(std::abs(a->back()), 1);
    make::Progress again;
    auto b = sound_samples(midi, 2.02, again, folder);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(fs::is_empty(folder));
}

// The sound kept in a file gives the samples of the sound held in memory, to the bit,
// for a sound shorter than its fade and for one whose fade crosses the file's blocks
// (65,536 frames); and a second read from the start (the encoder's second run) gives
// them again, its dither started afresh.
TEST(VideoSound, KeptSoundIsTheHeldSound) {
    const struct {
        const char* what;
        double length;
        bool notes;
    } cases[] = {
        {"shorter than the fade", 0.5, true},
        {"longer, its fade across blocks", 4.3, true},
        {"silent", 2.0, false},
    };
    const fs::path folder = test_support::fresh_dir("video-sound-kept");
    for (const auto& c : cases) {
        const std::string midi = tiny_midi(c.notes);
        make::Progress progress;
        auto got = make::sound(bytes_of(midi), beeps(), std::nullopt, c.length, folder, progress);
        ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
        const std::vector<std::int16_t> want = held_sound(midi, c.length);
        ASSERT_EQ(2 * got->frames(), want.size()) << c.what;
        EXPECT_FALSE(got->level().empty()) << c.what;
        for (int run = 0; run < 2; ++run) {
            got->rewind();
            std::vector<std::int16_t> read(want.size());
            for (std::size_t at = 0; at < read.size(); at += 3200) {
                const std::size_t n = std::min<std::size_t>(3200, read.size() - at);
                ASSERT_TRUE(got->next(std::span(read).subspan(at, n)).has_value()) << c.what;
            }
            EXPECT_EQ(read, want) << c.what << ", run " << run;
        }
    }
}

TEST(VideoSound, CancelAndErrors) {
    const std::string midi = tiny_midi();
    const fs::path folder = test_support::fresh_dir("video-sound-errors");
    make::Progress cancelled;
    cancelled.cancel = 1;
    auto got = sound_samples(midi, 2.0, cancelled, folder);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "The video was cancelled. Nothing was saved.");
    EXPECT_LT(cancelled.permille.load(), 250u);
    EXPECT_TRUE(fs::is_empty(folder));
    make::Progress p;
    auto refused = sound_samples(midi, 2.0, p, folder, [](double) -> rhombel_core::Result<std::unique_ptr<Engine>> {
        return rhombel_core::fail_text("no such preset");
    });
    EXPECT_EQ(refused.error(), "no such preset");
    EXPECT_FALSE(sound_samples("nonsense", 2.0, p, folder).has_value());
    EXPECT_EQ(sound_samples(midi, 2.0, p, folder / "gone").error(),
              "The video's sound couldn't be kept in " + (folder / "gone").string() + " (No such file or directory).");
    EXPECT_TRUE(fs::is_empty(folder));
}

// A disk that fills while the sound is kept: the job's error, and nothing left behind.
TEST(VideoSound, FullDiskIsAnErrorAndLeavesNothing) {
    const fs::path folder = test_support::fresh_dir("video-sound-full");
    const int code = test_support::in_child_with_file_limit(1 << 20, [&] {
        make::Progress p;
        auto got = sound_samples(tiny_midi(), 4.0, p, folder);  // 1.5 MB of floats
        if (got) return 1;
        return got.error() == "The video's sound couldn't be kept in " + folder.string() + " (File too large)." ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(VideoSound, LeftOutNotesAreNotHeard) {
    const std::string midi = tiny_midi();  // notes 36 to 39
    const fs::path folder = test_support::fresh_dir("video-sound-left-out");
    auto loudest = [&](const std::bitset<128>& left_out) {
        make::Progress p;
        auto got = sound_samples(midi, 2.0, p, folder, beeps(), left_out);
        EXPECT_TRUE(got.has_value());
        int most = 0;
        for (auto v : got ? *got : std::vector<std::int16_t>{}) most = std::max(most, std::abs(int(v)));
        return most;
    };
    std::bitset<128> all, some;
    for (int n = 36; n < 40; ++n) all.set(n);
    some.set(36);
    EXPECT_GT(loudest({}), 1000);
    EXPECT_GT(loudest(some), 1000);
    EXPECT_LE(loudest(all), 1);  // dither alone
}

// A video may last as long as an offline render: three hours, its ending included.
TEST(VideoJob, LengthBound) {
    EXPECT_TRUE(make::check_length(3 * 3600.0).has_value());
    const struct {
        double length;
        const char* error;
    } refused[] = {
        {3 * 3600.0 + 0.01, "The video of this song would last 3:00:01; videos of up to 3:00:00 can be made."},
        {1e300, "The video of this song would last "},
        {std::nan(""), "The video of this song would last forever; videos of up to 3:00:00 can be made."},
    };
    for (const auto& c : refused) {
        const auto got = make::check_length(c.length);
        ASSERT_FALSE(got.has_value()) << c.length;
        EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    }
}

make::Job job_for(const fs::path& midi, const fs::path& folder) {
    make::Job job;
    job.midi = midi;
    job.folder = folder;
    job.engine = beeps();
    job.look.title = "Tiny";
    job.look.tag = "Made with Rhombel";
    job.look.landscape = true;
    job.look.end_card = false;
    job.hardware = false;
    return job;
}

void age(const fs::path& p, int seconds) {
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(p, now - std::chrono::seconds(seconds));
}

THREADED_TEST(VideoJob, RefusalsAndTheSweep) {
    test_support::ScratchDir dir;
    const fs::path videos = dir.path() / "videos";
    fs::create_directory(videos);
    const fs::path midi = dir.path() / "tiny.mid";
    test_support::write_file(midi, tiny_midi());
    // The temporaries of jobs that are gone go; the user's files of names that look like
    // temporaries (a browser's download, numbers where a writer put its process id, a
    // video's old forms) stay, however old.
    const std::string gone = std::to_string(test_support::gone_pid());
    test_support::put_look_alikes(videos, gone);
    for (const auto& name : test_support::look_alikes(gone)) age(videos / name, 500);
    test_support::write_file(videos / test_support::stale_temporary_name(), "x");
    make::Job job = job_for(midi, videos);
    job.look.picture = (dir.path() / "missing.png").string();  // fails right after the sweep
    make::Progress progress;
    auto made = make::make(std::move(job), progress);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "The background picture missing.png isn't there any more.");
    EXPECT_FALSE(fs::exists(videos / test_support::stale_temporary_name()));
    EXPECT_EQ(test_support::look_alikes_lost(videos, gone), std::vector<std::string>{});

    const fs::path empty = dir.path() / "empty.mid";
    test_support::write_file(empty, tiny_midi(false));
    const fs::path far = dir.path() / "far.mid";
    test_support::write_file(far, far_apart_midi());
    const fs::path blocker = dir.path() / "file";
    test_support::write_file(blocker, "x");
    struct Case {
        fs::path midi;
        fs::path folder;
        std::string error;
    };
    const Case cases[] = {
        {dir.path() / "none.mid", videos, "The MIDI file couldn't be read (No such file or directory)."},
        {empty, videos, "This MIDI file has no notes, so there's nothing to make a video of."},
        // The length is refused before the free space is reckoned, and nothing is made.
        {far, dir.path() / "not-made",
         "The video of this song would last 1250999:49:38; videos of up to 3:00:00 can be made."},
        {midi, blocker / "videos",
         "The videos folder " + (blocker / "videos").string() + " couldn't be made (Not a directory)."},
    };
    for (const Case& c : cases) {
        make::Progress p;
        auto got = make::make(job_for(c.midi, c.folder), p);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "not-made"));
    // The test hooks: no encoder (said before anything is written), and an encode that
    // fails at a frame, tried again without hardware, with nothing left behind.
    for (const bool hardware : {false, true}) {
        make::Job stopped = job_for(midi, videos);
        stopped.hardware = hardware;
        stopped.stop_at_frame = 5;
        make::Progress p;
        auto got = make::make(std::move(stopped), p);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), "The video couldn't be made: frame 5: stopped on purpose.");
    }
    make::Job none = job_for(midi, dir.path() / "never");
    none.pretend_no_encoder = true;
    make::Progress p;
    auto said = make::make(std::move(none), p);
    ASSERT_FALSE(said.has_value());
    EXPECT_TRUE(said.error().starts_with("This system's FFmpeg has no H.264 video encoder")) << said.error();
    EXPECT_FALSE(fs::exists(dir.path() / "never"));
    // Cancelled during the sound: nothing is left in the folder.
    make::Progress cancel;
    cancel.cancel = 1;
    auto got = make::make(job_for(midi, videos), cancel);
    EXPECT_EQ(got.error(), "The video was cancelled. Nothing was saved.");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(videos)) left.insert(entry.path().filename().string());
    const auto users = test_support::look_alikes(gone);
    EXPECT_EQ(left, std::set<std::string>(users.begin(), users.end()));
}

// Every file in a folder with its contents.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out[e.path().filename().string()] = test_support::read_file(e.path());
    }
    return out;
}

THREADED_TEST(VideoJob, JobsOfOneNameKeepApart) {
    test_support::ScratchDir dir;
    const fs::path videos = dir.path() / "videos";
    fs::create_directory(videos);
    const fs::path midi = dir.path() / "tiny.mid";
    test_support::write_file(midi, tiny_midi());
    const std::string name = make::unused(videos, "Tiny").filename().string();  // Tiny_{date}.mp4
    const std::string stem = name.substr(0, name.size() - 4);
    // The user's video of that name; the part file of a run killed ten seconds ago under
    // the next name; and the part file of a job that runs on in another program,
    // unchanged for minutes (its lock held here as that job holds it).
    const std::vector<std::pair<std::string, int>> files = {
        {name, 0}, {stem + "_2.mp4.part", 10}, {name + ".4242-1.part", 300}, {"notes.txt", 0}};
    for (const auto& [file, seconds] : files) {
        test_support::write_file(videos / file, "the user's " + file);
        age(videos / file, seconds);
    }
    const int held = ::open((videos / (name + ".4242-1.part")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto before = contents(videos);

    // One job runs on its thread; a second of the same title starts while the first is
    // under way.
    auto first = hand::Running::start(job_for(midi, videos), hand::Answer());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(500);
    std::optional<hand::Outcome> outcome;
    while (first->progress->permille.load() == 0 && !(outcome = first->poll()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    make::Progress progress;
    auto second = make::make(job_for(midi, videos), progress);
    ASSERT_TRUE(second.has_value()) << second.error();
    while (!outcome && !(outcome = first->poll()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(outcome && outcome->has_value()) << (outcome ? outcome->error() : "no result");
    ::close(held);

    // Two videos under the next free names; everything that was there is as it was.
    const std::set<std::string> saved = {(*outcome)->path.filename().string(), second->path.filename().string()};
    EXPECT_EQ(saved, (std::set<std::string>{stem + "_2.mp4", stem + "_3.mp4"}));
    auto after = contents(videos);
    for (const auto& [file, bytes] : before) {
        EXPECT_EQ(after[file], bytes) << file;
        after.erase(file);
    }
    std::set<std::string> added;
    for (const auto& [file, bytes] : after) added.insert(file);
    EXPECT_EQ(added, saved);
}

// The datagrams that reach a socket within a second, as raw text.
std::vector<std::string> news(rhombel::sys::linux::UdpSocket& socket, std::size_t count) {
    std::vector<std::string> out;
    std::vector<std::uint8_t> buf(2048);
    for (std::size_t i = 0; i < count; ++i) {
        rhombel::sys::linux::SocketAddress from;
        const auto n = socket.receive(buf, from);
        if (n <= 0) break;
        out.emplace_back(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    return out;
}

THREADED_TEST(VideoJob, RunningHandleTellsTheAsker) {
    test_support::ScratchDir dir;
    const fs::path midi = dir.path() / "tiny.mid";
    test_support::write_file(midi, tiny_midi());
    auto socket = rhombel::sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(socket.has_value());
    ASSERT_TRUE(socket->set_receive_timeout(20000).has_value());
    const auto to = rhombel::sys::linux::SocketAddress::loopback(*socket->local_port());

    // A video saved before its handle is dropped is reported as made, and stays.
    {
        auto running = hand::Running::start(job_for(midi, dir.path() / "videos"), hand::Answer(to));
        // Only a guard against a job that never ends, kept under the test runner's limit:
        // under ThreadSanitizer on a busy machine the 75 full-size frames take minutes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(500);
        while (running->progress->permille.load() < 1000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(running->progress->permille.load(), 1000u);
    }
    auto got = news(*socket, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("started"), std::string::npos);
    EXPECT_NE(got[1].find("done"), std::string::npos);
    std::vector<fs::path> saved;
    for (const auto& e : fs::directory_iterator(dir.path() / "videos")) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".mp4");
    EXPECT_NE(got[1].find(saved[0].string()), std::string::npos);

    // A job that fails is polled to its error, which ends its news; dropping the finished
    // handle sends nothing more.
    {
        const fs::path empty = dir.path() / "empty.mid";
        test_support::write_file(empty, tiny_midi(false));
        auto running = hand::Running::start(job_for(empty, dir.path() / "videos"), hand::Answer(to));
        std::optional<hand::Outcome> outcome;
        while (!(outcome = running->poll())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error(), "This MIDI file has no notes, so there's nothing to make a video of.");
        EXPECT_TRUE(running->finished);
    }
    // Dropped while running: cancelled.
    { auto running = hand::Running::start(job_for(midi, dir.path() / "videos"), hand::Answer(to)); }
    got = news(*socket, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("started"), std::string::npos);
    EXPECT_NE(got[1].find("failed"), std::string::npos);
    EXPECT_NE(got[1].find("This MIDI file has no notes"), std::string::npos);
    EXPECT_NE(got[2].find("started"), std::string::npos);
    EXPECT_NE(got[3].find("cancelled"), std::string::npos);
}

}  // namespace
