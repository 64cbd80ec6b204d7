// A file written without a name until it is put in place: what it leaves on each way out,
// and that naming it never takes a name that is there. With nameless files and with named
// ones, as where the file system makes no nameless files.
#include "rhombel/files/temporary.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "rhombel/files/stale_temporaries.hpp"
#include "rhombel/files/write_whole.hpp"

namespace {

using namespace test_support;
using rhombel::Temporary;

class Temporaries : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { rhombel::TEMPORARIES_NAMED = GetParam(); }
    void TearDown() override { rhombel::TEMPORARIES_NAMED = false; }
};

INSTANTIATE_TEST_SUITE_P(Both, Temporaries, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Named" : "Nameless"; });

Temporary made_in(const fs::path& folder, const std::string& bytes) {
    auto t = Temporary::make(folder);
    EXPECT_TRUE(t) << t.error();
    EXPECT_EQ(rhombel::write_all(t->fd(), bytes), 0);
    return std::move(*t);
}

TEST_P(Temporaries, LeaveNothingUntilTheyArePlaced) {
    ScratchDir dir;
    {
        Temporary t = made_in(dir.path(), "dropped");
        EXPECT_EQ(t.named(), GetParam());
        // Only a named one is seen, in the temporaries' own form.
        const auto seen = leftovers(dir.path());
        EXPECT_EQ(seen.size(), GetParam() ? 1u : 0u);
        if (!seen.empty()) {
            EXPECT_TRUE(rhombel::temporary_writer(seen.front()));
        }
        // Its path opens the same file, as a library that opens files by path does.
        const auto path = t.path();
        ASSERT_TRUE(path) << path.error();
        const int again = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(again, 0);
        char buf[16] = {};
        EXPECT_EQ(::read(again, buf, sizeof buf), 7);
        ::close(again);
        EXPECT_EQ(std::string(buf), "dropped");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // A folder that takes no file: the system's reason.
    EXPECT_EQ(Temporary::make(dir.path() / "none").error(), "No such file or directory");
}

TEST_P(Temporaries, ANewNameNeverTakesOneThatIsThere) {
    ScratchDir dir;
    const fs::path taken = dir.path() / "Song_2025-01-31.mp4";
    write_file(taken, "the user's video");
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link.mp4");
    for (const char* name : {"Song_2025-01-31.mp4", "link.mp4"}) {
        Temporary t = made_in(dir.path(), "new video");
        EXPECT_EQ(t.link_as(name), EEXIST) << name;
        // Refused, it can still go where nothing is.
        EXPECT_EQ(t.link_as("Song_2025-01-31_2.mp4"), 0);
        EXPECT_EQ(read_file(dir.path() / "Song_2025-01-31_2.mp4"), "new video");
        fs::remove(dir.path() / "Song_2025-01-31_2.mp4");
    }
    EXPECT_EQ(read_file(taken), "the user's video");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_P(Temporaries, ReplaceTakesTheTargetsPlaceInOneStep) {
    ScratchDir dir;
    const fs::path target = dir.path() / "settings.json";
    write_file(target, "old");
    const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    {
        Temporary t = made_in(dir.path(), "new");
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(t.replace("settings.json"), 0);
    }
    EXPECT_EQ(read_file(target), "new");
    // One who had the old file open still reads the old file whole.
    char buf[8] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 3);
    ::close(reader);
    EXPECT_EQ(std::string(buf), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());
    // Into a folder that is gone: the reason, nothing left.
    {
        Temporary t = made_in(dir.path(), "lost");
        EXPECT_EQ(t.replace("gone/x.json"), ENOENT);
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// Where /proc cannot be reached, a temporary gives no path for a library that opens files
// by path: the system's text, never its folder's path and its name, which whoever opens it
// would walk again.
TEST(Temporary, WithoutProcThereIsNoPath) {
    if (::geteuid() != 0) GTEST_SKIP() << "hides /proc in a mount namespace of its own: root only";
    ScratchDir dir;
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(said[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            ::_exit(2);
        std::string text;
        {
            const auto made = Temporary::make(dir.path(), 0644);
            if (!made)
                text = "not made: " + made.error();
            else if (const auto path = made->path())
                text = "a path: " + path->string();
            else
                text = path.error();
        }  // gone, with its name
        (void)!::write(said[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(said[1]);
    std::string text;
    char buffer[256];
    for (::ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(text, "No such file or directory");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

}  // namespace
