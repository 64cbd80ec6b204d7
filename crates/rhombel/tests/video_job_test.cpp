// The video job end to end on a tiny song with a small test engine: the sound track's
// length, fade, determinism and cancel; the job's refusals and its sweep of stale
// temporaries; the running handle's news to an asker.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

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

#include "file_test_support.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel/video/hand/running.hpp"
#include "rhombel/video/make/make.hpp"
#include "rhombel/video/make/sound.hpp"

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

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(VideoSound, ExactLengthFadedAndRepeatable) {
    const std::string midi = tiny_midi();
    make::Progress progress;
    auto a = make::sound(bytes_of(midi), beeps(), std::nullopt, 2.02, progress);
    ASSERT_TRUE(a.has_value()) << a.error();
    EXPECT_EQ(a->samples.size(), 2u * 96960);
    EXPECT_EQ(progress.permille.load(), 250u);
    EXPECT_FALSE(a->level.empty());
    // The last sample is faded to 1/57600 of its level: only dither is left.
    EXPECT_LE(std::abs(a->samples.back()), 1);
    make::Progress again;
    auto b = make::sound(bytes_of(midi), beeps(), std::nullopt, 2.02, again);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->samples, b->samples);
}

TEST(VideoSound, CancelAndErrors) {
    const std::string midi = tiny_midi();
    make::Progress cancelled;
    cancelled.cancel = 1;
    auto got = make::sound(bytes_of(midi), beeps(), std::nullopt, 2.0, cancelled);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "The video was cancelled. Nothing was saved.");
    EXPECT_LT(cancelled.permille.load(), 250u);
    make::Progress p;
    auto refused = make::sound(
        bytes_of(midi),
        [](double) -> rhombel_core::Result<std::unique_ptr<Engine>> {
            return rhombel_core::fail_text("no such preset");
        },
        std::nullopt, 2.0, p);
    EXPECT_EQ(refused.error(), "no such preset");
    EXPECT_FALSE(make::sound(bytes_of("nonsense"), beeps(), std::nullopt, 2.0, p).has_value());
}

TEST(VideoSound, LeftOutNotesAreNotHeard) {
    const std::string midi = tiny_midi();  // notes 36 to 39
    auto loudest = [&](const std::bitset<128>& left_out) {
        make::Progress p;
        auto got = make::sound(bytes_of(midi), beeps(), std::nullopt, 2.0, p, left_out);
        EXPECT_TRUE(got.has_value());
        int most = 0;
        for (auto v : got ? got->samples : std::vector<std::int16_t>{}) most = std::max(most, std::abs(int(v)));
        return most;
    };
    std::bitset<128> all, some;
    for (int n = 36; n < 40; ++n) all.set(n);
    some.set(36);
    EXPECT_GT(loudest({}), 1000);
    EXPECT_GT(loudest(some), 1000);
    EXPECT_LE(loudest(all), 1);  // dither alone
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

TEST(VideoJob, RefusalsAndTheSweep) {
    test_support::ScratchDir dir;
    const fs::path videos = dir.path() / "videos";
    fs::create_directory(videos);
    const fs::path midi = dir.path() / "tiny.mid";
    test_support::write_file(midi, tiny_midi());
    // Stale temporaries of earlier jobs go; young ones, and files that are not the job's
    // own (a browser's download, a bare ".part"), stay.
    const std::vector<std::pair<std::string, int>> files = {
        {"Old_2025-01-31.mp4.part", 200},
        {"Old_2025-01-31_2.mp4.part2", 200},
        {"Old_2025-01-31.mp4.77-3.part", 200},
        {"Old_2025-01-31_4.mp4.77-4.part2", 200},
        {"Young_2025-01-31.mp4.part", 60},
        {"movie.mp4.part", 500},
        {".part", 500},
        {"part", 500},
        {"Old_2025-01-31.mp4", 500},
    };
    for (const auto& [name, seconds] : files) {
        test_support::write_file(videos / name, "x");
        age(videos / name, seconds);
    }
    make::Job job = job_for(midi, videos);
    job.look.picture = (dir.path() / "missing.png").string();  // fails right after the sweep
    make::Progress progress;
    auto made = make::make(std::move(job), progress);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "The background picture missing.png isn't there any more.");
    EXPECT_FALSE(fs::exists(videos / "Old_2025-01-31.mp4.part"));
    EXPECT_FALSE(fs::exists(videos / "Old_2025-01-31_2.mp4.part2"));
    EXPECT_FALSE(fs::exists(videos / "Old_2025-01-31.mp4.77-3.part"));
    EXPECT_FALSE(fs::exists(videos / "Old_2025-01-31_4.mp4.77-4.part2"));
    for (const char* kept : {"Young_2025-01-31.mp4.part", "movie.mp4.part", ".part", "part", "Old_2025-01-31.mp4"}) {
        EXPECT_TRUE(fs::exists(videos / kept)) << kept;
    }

    const fs::path empty = dir.path() / "empty.mid";
    test_support::write_file(empty, tiny_midi(false));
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
        {midi, blocker / "videos",
         "The videos folder " + (blocker / "videos").string() + " couldn't be made (Not a directory)."},
    };
    for (const Case& c : cases) {
        make::Progress p;
        auto got = make::make(job_for(c.midi, c.folder), p);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.error);
    }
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
    for (const auto& entry : fs::directory_iterator(videos)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("Tiny_")) << entry.path();
    }
}

// Every file in a folder with its contents.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out[e.path().filename().string()] = test_support::read_file(e.path());
    }
    return out;
}

TEST(VideoJob, JobsOfOneNameKeepApart) {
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

    // One job runs on its thread; a second of the same title starts while the first's
    // temporaries are there.
    auto first = hand::Running::start(job_for(midi, videos), std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(500);
    auto own_part = [&] {
        for (const auto& e : fs::directory_iterator(videos)) {
            if (e.path().extension() == ".part" && !before.contains(e.path().filename().string())) return true;
        }
        return false;
    };
    std::optional<hand::Outcome> outcome;
    while (!own_part() && !(outcome = first->poll()) && std::chrono::steady_clock::now() < deadline) {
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

TEST(VideoJob, RunningHandleTellsTheAsker) {
    test_support::ScratchDir dir;
    const fs::path midi = dir.path() / "tiny.mid";
    test_support::write_file(midi, tiny_midi());
    auto socket = rhombel::sys::linux::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(socket.has_value());
    ASSERT_TRUE(socket->set_receive_timeout(20000).has_value());
    const auto to = rhombel::sys::linux::SocketAddress::loopback(*socket->local_port());

    // A video saved before its handle is dropped is reported as made, and stays.
    {
        auto running = hand::Running::start(job_for(midi, dir.path() / "videos"), to);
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

    // A job that fails is polled to its error; dropping a finished handle sends nothing.
    {
        const fs::path empty = dir.path() / "empty.mid";
        test_support::write_file(empty, tiny_midi(false));
        auto running = hand::Running::start(job_for(empty, dir.path() / "videos"), to);
        std::optional<hand::Outcome> outcome;
        while (!(outcome = running->poll())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error(), "This MIDI file has no notes, so there's nothing to make a video of.");
        EXPECT_TRUE(running->finished);
    }
    // Dropped while running: cancelled.
    { auto running = hand::Running::start(job_for(midi, dir.path() / "videos"), to); }
    got = news(*socket, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("started"), std::string::npos);
    EXPECT_NE(got[1].find("started"), std::string::npos);
    EXPECT_NE(got[2].find("cancelled"), std::string::npos);
}

}  // namespace
