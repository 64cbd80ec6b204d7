// The temporaries that killed runs leave behind: which names are ours, and which files a
// later run removes (only those of gone processes, of this user, plain files, unlocked).
#include "rhombel/files/stale_temporaries.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/files/write_whole.hpp"

namespace {

using namespace test_support;
using rhombel::remove_stale_temporaries;
using rhombel::temporary_writer;

TEST(StaleTemporaries, NamesThatCarryTheirWriter) {
    struct Case {
        const char* name;
        std::optional<pid_t> pid;
    };
    const Case cases[] = {
        {"song.flac.4242.0.part", 4242},            // a render's output, replaced whole
        {"settings.json.17.31.part", 17},           // any file written whole
        {".hidden.wav.9.0.part", 9},                // a hidden target
        {"Tiny_2025-01-31.mp4.4242-1.part", 4242},  // a video's two temporaries
        {"Tiny_2025-01-31_2.mp4.4242-1.part2", 4242},
        {"rhombel-render.4242.3.sound", 4242},  // a render being kept
        {"song.flac", std::nullopt},
        {"movie.mp4.part", std::nullopt},  // a browser's download
        {".part", std::nullopt},
        {"part", std::nullopt},
        {"song.flac.part", std::nullopt},
        {"song.flac.4242.part", std::nullopt},  // no count
        {".4242.0.part", std::nullopt},         // no file before the numbers
        {"song.flac.0.0.part", std::nullopt},   // no process has id 0
        {"song.flac.-5.0.part", std::nullopt},  // nor a negative one
        {"song.flac.99999999999.0.part", std::nullopt},
        {"song.flac.4242.x.part", std::nullopt},
        {"song.flac.4242.0.part2", std::nullopt},  // only a video has a second temporary
        {"song.flac.4242-1.part", std::nullopt},   // a video's form on another file
        {".mp4.4242-1.part", std::nullopt},
        {"Tiny.mp4.4242-.part", std::nullopt},
        {"Tiny.mp4.4242-1.sound", std::nullopt},
        {"song.flac.4242.0.part.bak", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(temporary_writer(c.name), c.pid) << c.name;
}

TEST(StaleTemporaries, OnlyGoneRunsPlainFilesOfThisUserGo) {
    ScratchDir dir;
    const fs::path& d = dir.path();
    const std::string gone = std::to_string(gone_pid());
    const std::string living = std::to_string(::getpid());
    const std::string stale[] = {"song.flac." + gone + ".0.part", "Tiny_2025-01-31.mp4." + gone + "-1.part",
                                 "Tiny_2025-01-31.mp4." + gone + "-1.part2", "song.flac." + gone + ".0.sound"};
    for (const auto& name : stale) write_file(d / name, std::string(4096, 'x'));
    // Kept: a living writer's, a locked one, what is no file, and names that are not ours.
    const std::string kept[] = {"song.flac." + living + ".1.part", "song.flac." + gone + ".2.part", "song.flac",
                                "movie.mp4.part"};
    for (const auto& name : kept) write_file(d / name, "x");
    const int held = ::open((d / ("song.flac." + gone + ".2.part")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    write_file(d / "target", "the link's target");
    fs::create_symlink(d / "target", d / ("link.flac." + gone + ".0.part"));
    fs::create_directory(d / ("folder.flac." + gone + ".0.part"));
    const bool root = ::geteuid() == 0;
    const fs::path others = d / ("other.flac." + gone + ".0.part");
    if (root) {
        write_file(others, "another user's");
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ(remove_stale_temporaries(d), std::size(stale));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(d / name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(d / name)) << name;
    EXPECT_TRUE(fs::is_symlink(d / ("link.flac." + gone + ".0.part")));
    EXPECT_EQ(read_file(d / "target"), "the link's target");
    EXPECT_TRUE(fs::is_directory(d / ("folder.flac." + gone + ".0.part")));
    if (root) {
        EXPECT_TRUE(fs::exists(others));
    }
    ::close(held);
    // Once its lock is let go, the gone run's file goes too; a folder that is not there
    // is nothing to sweep.
    EXPECT_EQ(remove_stale_temporaries(d), 1u);
    EXPECT_EQ(remove_stale_temporaries(d / "none"), 0u);
}

TEST(StaleTemporaries, AFileBeingReplacedWholeIsLockedWhileItIsWritten) {
    ScratchDir dir;
    const fs::path target = dir.path() / "song.flac";
    bool locked = false;
    const auto written = rhombel::write_file_by(target, [&](int fd) -> rhombel_core::Status {
        const auto found = leftovers(dir.path());
        if (found.size() != 1) return rhombel_core::fail_text("no temporary");
        const int other = ::open((dir.path() / found.front()).c_str(), O_RDONLY | O_CLOEXEC);
        locked = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (other >= 0) ::close(other);
        EXPECT_EQ(remove_stale_temporaries(dir.path()), 0u);  // its writer lives
        if (rhombel::write_all(fd, "flac") != 0) return rhombel_core::fail_text("not written");
        return {};
    });
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(locked);
    EXPECT_EQ(read_file(target), "flac");
}

}  // namespace
