#include "support/threaded.hpp"
#include "rhombel/files/write_whole.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/files/guarded_temporary.hpp"
#include "rhombel/files/temporary.hpp"

namespace {

using namespace test_support;
using rhombel::write_whole;

// Each case runs with nameless temporaries and with named ones, as where the file system
// makes no nameless files.
class WriteWhole : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { rhombel::TEMPORARIES_NAMED = GetParam(); }
    void TearDown() override { rhombel::TEMPORARIES_NAMED = false; }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, WriteWhole, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Named" : "Nameless"; });

TEST_P(WriteWhole, CreatesTheFolderChainAndWritesTheBytes) {
    ScratchDir dir;
    const auto target = dir.path() / "a" / "b" / "c" / "settings.json";
    ASSERT_TRUE(write_whole(target, "{\"volume\": 0.5}"));
    EXPECT_EQ(read_file(target), "{\"volume\": 0.5}");
    EXPECT_TRUE(leftovers(target.parent_path()).empty());
    // A bare file name lands in the working folder.
    EXPECT_TRUE(fs::path("video.json").parent_path().empty());
}

TEST_P(WriteWhole, ReplacesAnExistingFileWholeAndWritesEmptyFiles) {
    ScratchDir dir;
    const auto target = dir.path() / "settings.json";
    write_file(target, std::string(10000, 'x'));
    ASSERT_TRUE(write_whole(target, "short"));
    EXPECT_EQ(read_file(target), "short");
    ASSERT_TRUE(write_whole(target, ""));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_P(WriteWhole, FailuresLeaveTheOldFileAndNoTemporary) {
    // A folder in the way of the target: the rename is refused, the temporary removed.
    {
        ScratchDir dir;
        const auto target = dir.path() / "settings.json";
        fs::create_directory(target);
        write_file(target / "inside", "kept");
        const auto r = write_whole(target, "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Is a directory");
        EXPECT_EQ(read_file(target / "inside"), "kept");
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // A file where a folder of the path should be: nothing is created.
    {
        ScratchDir dir;
        write_file(dir.path() / "plain", "kept");
        const auto r = write_whole(dir.path() / "plain" / "sub" / "settings.json", "new");
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(read_file(dir.path() / "plain"), "kept");
    }
    // A read-only folder: the temporary cannot be created.
    {
        ScratchDir dir;
        const auto folder = dir.path() / "ro";
        fs::create_directory(folder);
        const auto target = folder / "settings.json";
        write_file(target, "old");
        ::chmod(target.c_str(), 0644);
        ::chmod(folder.c_str(), 0555);
        const int code = in_unprivileged_child([&] {
            const auto r = write_whole(target, "new");
            if (r) return 1;
            return r.error() == "Permission denied" ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_TRUE(leftovers(folder).empty());
    }
    // A file its owner made read-only is not replaced, as writing into it would be refused.
    {
        ScratchDir dir;
        const auto target = dir.path() / "kept.wav";
        write_file(target, "old");
        ::chmod(target.c_str(), 0444);
        ::chmod(dir.path().c_str(), 0777);
        const int code = in_unprivileged_child([&] {
            const auto r = write_whole(target, "new");
            if (r) return 1;
            return r.error() == "Permission denied" ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // The disk refuses part of the write: the partial temporary is removed.
    {
        ScratchDir dir;
        const auto target = dir.path() / "settings.json";
        write_file(target, "old");
        const int code = in_child_with_file_limit(4096, [&] {
            const auto r = write_whole(target, std::string(100000, 'n'));
            if (r) return 1;
            return r.error() == "File too large" ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

TEST_P(WriteWhole, WritesThroughWhatIsNotAPlainFile) {
    // A named pipe (like a device such as /dev/null) is written into, never replaced by
    // a plain file.
    {
        ScratchDir dir;
        const auto target = dir.path() / "pipe";
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        // The reading end is open (without waiting for a writer), so the write does not block.
        const int in = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(in, 0);
        const auto r = write_whole(target, "through the pipe");
        char buf[64] = {};
        const ::ssize_t got = ::read(in, buf, sizeof buf);
        ::close(in);
        const std::string seen(buf, got > 0 ? static_cast<std::size_t>(got) : 0);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(seen, "through the pipe");
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target)));
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // An unnamed pipe reached through the process's descriptor links (as -o /dev/stdout
    // into a pipe is).
    {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const auto r = write_whole("/proc/self/fd/" + std::to_string(ends[1]), "into the pipe");
        ::close(ends[1]);
        char buf[64] = {};
        const ::ssize_t got = ::read(ends[0], buf, sizeof buf);
        ::close(ends[0]);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(std::string(buf, got > 0 ? static_cast<std::size_t>(got) : 0), "into the pipe");
    }
    // A symbolic link stays a link; the file it names gets the bytes.
    {
        ScratchDir dir;
        fs::create_directory(dir.path() / "real");
        const auto file = dir.path() / "real" / "out.wav";
        write_file(file, "old");
        const auto link = dir.path() / "link.wav";
        fs::create_symlink(file, link);
        ASSERT_TRUE(write_whole(link, "new"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read_file(file), "new");
        EXPECT_TRUE(leftovers(dir.path()).empty());
        EXPECT_TRUE(leftovers(dir.path() / "real").empty());
        // A link to a file not there yet (relative to the link's folder) makes that file.
        const auto dangling = dir.path() / "new.wav";
        fs::create_symlink(fs::path("real") / "made.wav", dangling);
        ASSERT_TRUE(write_whole(dangling, "made"));
        EXPECT_TRUE(fs::is_symlink(dangling));
        EXPECT_EQ(read_file(dir.path() / "real" / "made.wav"), "made");
    }
    // A file that only its owner may read stays so, also written through a link.
    {
        ScratchDir dir;
        const auto target = dir.path() / "private.json";
        write_file(target, "old");
        ::chmod(target.c_str(), 0600);
        ASSERT_TRUE(write_whole(target, "new"));
        const auto link = dir.path() / "link.json";
        fs::create_symlink(target, link);
        ASSERT_TRUE(write_whole(link, "newer"));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_file(target), "newer");
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // A socket is neither written nor replaced.
    {
        ScratchDir dir;
        const auto target = dir.path() / "socket";
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const auto r = write_whole(target, "new");
        ::close(s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "not a regular file");
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(target)));
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
    // What is at the path when the bytes are in decides: a pipe or a folder put in the
    // file's place meanwhile is never renamed over.
    for (const bool pipe : {true, false}) {
        ScratchDir dir;
        const auto target = dir.path() / "song.wav";
        write_file(target, "old");
        const auto r = rhombel::write_file_by(target, [&](int fd) -> rhombel_core::Status {
            fs::remove(target);
            if (pipe ? ::mkfifo(target.c_str(), 0600) != 0 : !fs::create_directory(target))
                return rhombel_core::fail_text("not made");
            (void)rhombel::write_all(fd, "new");
            return {};
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), pipe ? "not a regular file" : "Is a directory");
        EXPECT_EQ(pipe ? fs::is_fifo(fs::symlink_status(target)) : fs::is_directory(fs::symlink_status(target)), true);
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

// Adding to a file's end follows the same rule: a link is followed, a pipe written into
// (never waited on when nobody reads it), a folder or a socket refused.
TEST(AppendFile, FollowsTheWritersRule) {
    ScratchDir dir;
    const fs::path& d = dir.path();
    const auto marks = d / "marks.txt";
    ASSERT_TRUE(rhombel::append_file(marks, "one\n"));
    ASSERT_TRUE(rhombel::append_file(marks, "two\n"));
    EXPECT_EQ(read_file(marks), "one\ntwo\n");
    fs::create_symlink("marks.txt", d / "link.txt");
    ASSERT_TRUE(rhombel::append_file(d / "link.txt", "three\n"));
    EXPECT_EQ(read_file(marks), "one\ntwo\nthree\n");
    EXPECT_TRUE(fs::is_symlink(d / "link.txt"));

    const auto pipe = d / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto unread = rhombel::append_file(pipe, "lost");
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), "No such device or address");
    const int in = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);
    ASSERT_TRUE(rhombel::append_file(pipe, "read"));
    char buf[16] = {};
    EXPECT_EQ(::read(in, buf, sizeof buf), 4);
    ::close(in);
    EXPECT_EQ(std::string(buf), "read");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));

    fs::create_directory(d / "folder");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (d / "socket").c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::pair<fs::path, std::string> refused[] = {{d / "folder", "Is a directory"},
                                                        {d / "socket", "not a regular file"},
                                                        {d / "none" / "marks.txt", "No such file or directory"}};
    for (const auto& [path, why] : refused) {
        const auto r = rhombel::append_file(path, "x");
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error(), why) << path;
    }
    ::close(s);
    EXPECT_TRUE(fs::is_empty(d / "folder"));
}

THREADED_TEST_P(WriteWhole, WritersInOneProcessNeverShareATemporary) {
    // Several writers of one process (two plug-in instances in one host) replace the same
    // file at once while a reader watches: every write succeeds and the reader only ever
    // sees one writer's bytes whole.
    ScratchDir dir;
    const auto target = dir.path() / "settings.json";
    constexpr int WRITERS = 6, WRITES = 25;
    constexpr std::size_t SIZE = 20000;
    ASSERT_TRUE(write_whole(target, std::string(SIZE, 'a')));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = read_file(target);
            if (seen.size() != SIZE || seen.find_first_not_of(seen[0]) != std::string::npos) ++torn;
        }
    });
    std::vector<std::thread> writers;
    writers.reserve(WRITERS);
    for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
            const std::string bytes(SIZE, static_cast<char>('b' + w));
            for (int i = 0; i < WRITES; ++i)
                if (!write_whole(target, bytes)) ++failures;
        });
    }
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// SIGTERM, SIGINT and an abort remove the temporaries named at that moment, and nothing
// else, then end the process as the signal would.
TEST(GuardedTemporary, SignalsRemoveTheNamedTemporariesOnly) {
    // Forked, so that the child names the parent's files; it only sets the handler, names
    // files and raises.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int signal_number : {SIGTERM, SIGINT, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        ScratchDir dir;
        const auto named = dir.path() / ".part.wav.1.0.part";
        const auto released = dir.path() / "song.mp4.part";
        const auto users = dir.path() / "song.wav";
        for (const auto& p : {named, released, users}) ASSERT_TRUE(write_whole(p, p.filename().string()));
        EXPECT_EXIT(
            {
                rhombel::guard_temporaries();
                { const rhombel::GuardedTemporary done(released); }
                const rhombel::GuardedTemporary writing(named);
                if (signal_number == SIGABRT) std::terminate();  // as an exception nobody caught
                ::raise(signal_number);
            },
            testing::KilledBySignal(signal_number), "");
        EXPECT_FALSE(std::filesystem::exists(named));
        EXPECT_EQ(read_file(released), "song.mp4.part");
        EXPECT_EQ(read_file(users), "song.wav");
    }
}

TEST_P(WriteWhole, LinksAreFollowedOnlyWhereTheKernelWouldFollowThem) {
    // A dangling link's target folder is never made.
    {
        ScratchDir dir;
        const auto link = dir.path() / "out.wav";
        fs::create_symlink(dir.path() / "made" / "up" / "out.wav", link);
        const auto r = write_whole(link, "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "No such file or directory");
        EXPECT_FALSE(fs::exists(dir.path() / "made"));
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the rest plants files of another user: root only";
    const uid_t other = 65534;  // nobody
    // A link that another user planted in a sticky folder everyone may write is refused;
    // the file it names stays as it was.
    {
        ScratchDir dir;
        const auto shared = dir.path() / "shared";
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        const auto victim = dir.path() / "victim";
        write_file(victim, "kept");
        const auto link = shared / "out.wav";
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
        const auto r = write_whole(link, "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Permission denied");
        EXPECT_EQ(read_file(victim), "kept");
        EXPECT_TRUE(leftovers(shared).empty());
        // The folder's owner's own link is followed. Where the folder is not sticky, the
        // other user's link is still refused: it leads to a file that is not its own.
        ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
        EXPECT_TRUE(write_whole(link, "mine"));
        EXPECT_EQ(read_file(victim), "mine");
        ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
        ::chmod(shared.c_str(), 0777);
        const auto open = write_whole(link, "open");
        ASSERT_FALSE(open);
        EXPECT_EQ(open.error(), "Permission denied");
        EXPECT_EQ(read_file(victim), "mine");
    }
    // A replaced file keeps its owner and group.
    {
        ScratchDir dir;
        const auto target = dir.path() / "theirs.json";
        write_file(target, "old");
        ASSERT_EQ(::chown(target.c_str(), other, other), 0);
        ASSERT_TRUE(write_whole(target, "new"));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other);
        EXPECT_EQ(st.st_gid, other);
        EXPECT_EQ(read_file(target), "new");
    }
}

}  // namespace
