// The temporaries that killed runs leave behind: only names of the program's own hidden
// form are its own, and a later run removes only those whose writer is gone (another
// boot, no such process, or another process under its id), of this user, plain files,
// unlocked. Nothing else, whatever its name.
#include "rhombel/files/stale_temporaries.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/files/temporary.hpp"
#include "rhombel/files/write_whole.hpp"

namespace {

using namespace test_support;
using rhombel::remove_stale_temporaries;
using rhombel::temporary_writer;
using rhombel::TemporaryWriter;
using rhombel::writer_gone;

const std::string BOOT = "0123456789abcdef0123456789abcdef";

std::string name_of(const TemporaryWriter& w, std::uint64_t n = 0) {
    return fmt::format(".rhombel-tmp-{}-{}-{}-{}", w.boot, w.pid, w.start, n);
}

TEST(StaleTemporaries, OnlyTheProgramsOwnFormNamesAWriter) {
    EXPECT_EQ(temporary_writer(".rhombel-tmp-" + BOOT + "-4242-123456-0"), (TemporaryWriter{BOOT, 4242, 123456}));
    EXPECT_EQ(temporary_writer(".rhombel-tmp-" + BOOT + "-1-0-18446744073709551615"), (TemporaryWriter{BOOT, 1, 0}));
    // A name this process makes names this process.
    const TemporaryWriter me = rhombel::this_writer();
    EXPECT_EQ(me.pid, ::getpid());
    EXPECT_EQ(me.boot.size(), 32u);
    EXPECT_GT(me.start, 0u);
    EXPECT_EQ(temporary_writer(rhombel::new_temporary_name()), me);
    EXPECT_NE(rhombel::new_temporary_name(), rhombel::new_temporary_name());

    const std::string misses[] = {
        // Every form an earlier sweep took for its own.
        "song.flac.4242.0.part",
        "holiday.2024.1.part",
        "Tiny_2025-01-31.mp4.4242-1.part",
        "Tiny_2025-01-31.mp4.4242-1.part2",
        "song.flac.4242.0.sound",
        "movie.mp4.part",
        ".part",
        // Near misses of the program's own.
        "rhombel-tmp-" + BOOT + "-4242-1-0",                       // not hidden
        ".rhombel-tmp-" + BOOT + "-4242-1-0.part",                 // more after it
        ".rhombel-tmp-" + BOOT + "-4242-1",                        // a part missing
        ".rhombel-tmp-" + BOOT + "-4242-1-0-",                     // an empty part
        ".rhombel-tmp-" + BOOT.substr(1) + "-4242-1-0",            // a short boot id
        ".rhombel-tmp-0123456789ABCDEF0123456789ABCDEF-4242-1-0",  // capitals
        ".rhombel-tmp-" + BOOT + "-0-1-0",                         // no process has id 0
        ".rhombel-tmp-" + BOOT + "-04242-1-0",                     // a leading zero
        ".rhombel-tmp-" + BOOT + "-+4242-1-0",
        ".rhombel-tmp-" + BOOT + "-2147483648-1-0",  // past the largest id
        ".rhombel-tmp-" + BOOT + "-4242-18446744073709551616-0",
        ".rhombel-tmp-notes",
        ".RHOMBEL-tmp-" + BOOT + "-4242-1-0",
    };
    for (const auto& name : misses) EXPECT_FALSE(temporary_writer(name)) << name;
}

TEST(StaleTemporaries, AWriterIsGoneOnlyWhenNoProcessCanBeIt) {
    const TemporaryWriter me = rhombel::this_writer();
    EXPECT_FALSE(writer_gone(me));
    TemporaryWriter other_boot = me;
    other_boot.boot = BOOT == me.boot ? std::string(32, 'f') : BOOT;
    EXPECT_TRUE(writer_gone(other_boot));
    TemporaryWriter reused = me;  // the same id, a process started at another time
    reused.start += 1;
    EXPECT_TRUE(writer_gone(reused));
    TemporaryWriter ended = me;
    ended.pid = gone_pid();
    EXPECT_TRUE(writer_gone(ended));

    // Another process is seen as it is, and as gone once it has ended.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const TemporaryWriter w = rhombel::this_writer();
        const std::string line = fmt::format("{} {}\n", w.pid, w.start);
        (void)!::write(ends[1], line.data(), line.size());
        ::pause();
        ::_exit(0);
    }
    ::close(ends[1]);
    char buf[64] = {};
    const ::ssize_t got = ::read(ends[0], buf, sizeof buf - 1);
    ::close(ends[0]);
    ASSERT_GT(got, 0);
    TemporaryWriter theirs = me;
    unsigned long long start = 0;
    ASSERT_EQ(std::sscanf(buf, "%d %llu", &theirs.pid, &start), 2);
    theirs.start = start;
    EXPECT_EQ(theirs.pid, child);
    EXPECT_FALSE(writer_gone(theirs));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(writer_gone(theirs));
}

TEST(StaleTemporaries, OnlyTheTemporariesOfGoneWritersAreRemoved) {
    ScratchDir dir;
    const fs::path& d = dir.path();
    const std::string gone = std::to_string(gone_pid());
    const TemporaryWriter me = rhombel::this_writer();
    TemporaryWriter ended = me, reused = me, earlier = me;
    ended.pid = std::stoi(gone);
    reused.start += 1;
    earlier.boot = BOOT == me.boot ? std::string(32, 'f') : BOOT;

    const std::string stale[] = {name_of(ended, 1), name_of(reused, 2), name_of(earlier, 3)};
    for (const auto& name : stale) write_file(d / name, std::string(4096, 'x'));
    put_look_alikes(d, gone);
    // This process's own, and a gone writer's that a process holds a lock on (a writer in
    // another process id space).
    const std::string kept[] = {name_of(me, 4), name_of(ended, 5)};
    for (const auto& name : kept) write_file(d / name, "x");
    const int held = ::open((d / kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A link is never followed nor removed; a folder is no temporary.
    write_file(d / "target", "the link's target");
    fs::create_symlink(d / "target", d / name_of(ended, 6));
    fs::create_directory(d / name_of(ended, 7));
    // Another user's file stays (when the test can make one).
    const fs::path others = d / name_of(ended, 8);
    if (::geteuid() == 0) {
        write_file(others, "another user's");
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ(remove_stale_temporaries(d), std::size(stale));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(d / name))) << name;
    EXPECT_EQ(look_alikes_lost(d, gone), std::vector<std::string>{});
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(d / name)) << name;
    EXPECT_TRUE(fs::is_symlink(d / name_of(ended, 6)));
    EXPECT_EQ(read_file(d / "target"), "the link's target");
    EXPECT_TRUE(fs::is_directory(d / name_of(ended, 7)));
    if (::geteuid() == 0) {
        EXPECT_EQ(read_file(others), "another user's");
    }

    // Once the lock is gone, so is the file; a folder that is not there sweeps nothing.
    ::close(held);
    EXPECT_EQ(remove_stale_temporaries(d), 1u);
    EXPECT_EQ(remove_stale_temporaries(d / "none"), 0u);
}

// While a file is replaced whole, its new bytes have no name at all; where the file system
// makes no nameless files, they have one of the program's form, locked by its writer, which
// the sweep passes by.
TEST(StaleTemporaries, AFileBeingReplacedWholeIsNamelessOrLocked) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "nameless");
        rhombel::TEMPORARIES_NAMED = named;
        ScratchDir dir;
        const fs::path target = dir.path() / "song.flac";
        std::vector<std::string> seen;
        bool locked = false;
        const auto written = rhombel::write_file_by(target, [&](int fd) -> rhombel_core::Status {
            seen = leftovers(dir.path());
            if (seen.size() == 1) {
                const int other = ::open((dir.path() / seen.front()).c_str(), O_RDONLY | O_CLOEXEC);
                locked = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                if (other >= 0) ::close(other);
            }
            EXPECT_EQ(remove_stale_temporaries(dir.path()), 0u);  // its writer lives
            if (rhombel::write_all(fd, "flac") != 0) return rhombel_core::fail_text("not written");
            return {};
        });
        rhombel::TEMPORARIES_NAMED = false;
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(seen.size(), named ? 1u : 0u);
        EXPECT_EQ(locked, named);
        EXPECT_EQ(read_file(target), "flac");
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace
