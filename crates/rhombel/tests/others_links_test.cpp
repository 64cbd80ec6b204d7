// Another account's link lends nobody else's files: in a folder of its own (no sticky
// folder, so the kernel's rule says nothing), the link of an account other than the
// caller and root leads only to that account's own folders and files, however it is
// written (absolute, relative, "..", through further links); the caller's own links and
// root's are followed as they stand.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "rhombel/player/tap.hpp"
#include "rhombel/files/destination.hpp"
#include "rhombel/files/write_whole.hpp"

namespace {

using namespace test_support;

constexpr uid_t NOBODY = 65534;

// The mode, owner and bytes of a file, to see that nothing of it changed.
std::string file_picture(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return "missing";
    return fmt::format("{:o} {}:{} {}", st.st_mode, st.st_uid, st.st_gid, read_file(file));
}

void link_of(uid_t owner, const fs::path& to, const fs::path& link) {
    fs::create_symlink(to, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

// Root's private folder and file, and a folder of nobody's beside them (not sticky) that
// holds nobody's own folder and file, nobody's links to each of them, and root's links.
struct Theirs {
    ScratchDir dir;
    fs::path roots = dir.path() / "roots";
    fs::path roots_file = roots / "important.dat";
    fs::path theirs = dir.path() / "theirs";
    fs::path own = theirs / "own";
    fs::path own_file = theirs / "own.txt";

    Theirs() {
        fs::create_directory(roots);
        ::chmod(roots.c_str(), 0700);
        write_file(roots_file, "root's own");
        ::chmod(roots_file.c_str(), 0600);
        fs::create_directories(own);
        write_file(own_file, "nobody's own");
        for (const fs::path& p : {theirs, own, own_file}) (void)::chown(p.c_str(), NOBODY, NOBODY);
        link_of(NOBODY, roots, theirs / "to_roots");
        link_of(NOBODY, "../roots", theirs / "up_to_roots");
        link_of(NOBODY, "own", theirs / "to_own");
        link_of(NOBODY, own, theirs / "abs_to_own");
        link_of(NOBODY, "to_own", theirs / "to_their_link");
        link_of(NOBODY, "roots_link", theirs / "to_roots_link");
        link_of(0, roots, theirs / "roots_link");
        link_of(NOBODY, "../roots/important.dat", theirs / "to_roots_file");
        link_of(NOBODY, "own.txt", theirs / "to_own_file");
        link_of(0, "../roots/important.dat", theirs / "roots_link_to_file");
        // Root's file and link inside nobody's folders, as if root had left them there.
        write_file(theirs / "roots_here.dat", "root's own, in their folder");
        ::chmod((theirs / "roots_here.dat").c_str(), 0600);
        link_of(NOBODY, "roots_here.dat", theirs / "to_roots_here");
        link_of(0, roots_file, own / "roots_link_to_file");
    }
};

TEST(OthersLinks, LeadOnlyToThatAccountsOwnFoldersAndFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another account: root only";
    const Theirs t;
    const std::string picture = file_picture(t.roots_file);
    const std::string here = file_picture(t.theirs / "roots_here.dat");
    struct stat own_before {};
    ASSERT_EQ(::stat(t.own_file.c_str(), &own_before), 0);
    const std::string denied = "Permission denied";
    struct Case {
        const char* what;
        std::function<rhombel_core::Status()> run;
        std::string error;  // empty: it works
    };
    const auto folder = [](const fs::path& p, bool make = false) {
        return [p, make]() -> rhombel_core::Status {
            auto open = rhombel::open_folder(p, make);
            if (!open) return std::unexpected(open.error());
            return {};
        };
    };
    const auto write = [](const rhombel::FileAt& at) { return [at] { return rhombel::write_whole(at, "written"); }; };
    const Case cases[] = {
        {"their link to root's folder", folder(t.theirs / "to_roots"), denied},
        {"their link up to root's folder", folder(t.theirs / "up_to_roots"), denied},
        {"their link to their folder", folder(t.theirs / "to_own"), ""},
        {"their link to their link to their folder", folder(t.theirs / "to_their_link"), ""},
        {"their link, then up to root's folder", folder(t.theirs / "to_own" / ".." / ".."), denied},
        // An absolute link starts at the root, which is root's.
        {"their absolute link to their folder", folder(t.theirs / "abs_to_own"), denied},
        {"their link to root's link", folder(t.theirs / "to_roots_link"), denied},
        {"root's link to root's folder", folder(t.theirs / "roots_link"), ""},
        // A folder made there would be root's, in theirs: none is made.
        {"a folder made past their link", folder(t.theirs / "to_own" / "made", true), denied},
        {"their link to root's file", write(t.theirs / "to_roots_file"), denied},
        {"their link to root's file, as a folder's file", write(t.theirs / "to_roots" / "important.dat"), denied},
        {"their link to root's file in their folder", write(t.theirs / "to_roots_here"), denied},
        {"their link to their file", write(t.theirs / "to_own_file"), ""},
        {"a new file past their link", write(t.theirs / "to_own" / "new.txt"), ""},
        // A folder reached through their link keeps to the rule for what is walked from it.
        {"root's link in the folder their link reached",
         write(rhombel::FileAt(*rhombel::open_folder(t.theirs / "to_own"), "roots_link_to_file")), denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = c.run();
        if (c.error.empty())
            EXPECT_TRUE(got) << got.error();
        else
            EXPECT_EQ(got ? std::string("it worked") : got.error(), c.error);
        EXPECT_EQ(file_picture(t.roots_file), picture);
        EXPECT_EQ(file_picture(t.theirs / "roots_here.dat"), here);
    }
    EXPECT_FALSE(fs::exists(t.own / "made"));
    // Their file, replaced, keeps its owner and mode as any replaced file does.
    EXPECT_EQ(read_file(t.own_file), "written");
    struct stat own_after {};
    ASSERT_EQ(::stat(t.own_file.c_str(), &own_after), 0);
    EXPECT_EQ(own_after.st_uid, NOBODY);
    EXPECT_EQ(own_after.st_mode, own_before.st_mode);
    EXPECT_EQ(read_file(t.own / "new.txt"), "written");
    // Root's own link is followed where it stands.
    ASSERT_TRUE(rhombel::write_whole(t.theirs / "roots_link_to_file", "root's new"));
    EXPECT_EQ(read_file(t.roots_file), "root's new");
}

// The player's tap, opened in place by its own thread: through their link to root's file
// it is refused and the file stays as it was; through root's link, written.
THREADED_TEST(OthersLinks, TheTapIsWrittenOnlyThroughTheLinkOfRoots) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another account: root only";
    const Theirs t;
    const fs::path link = t.theirs / "to_roots_file";
    const std::string picture = file_picture(t.roots_file);
    for (const uid_t owner : {NOBODY, uid_t{0}}) {
        SCOPED_TRACE(owner);
        ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
        testing::internal::CaptureStderr();
        rhombel::player::Tap tap =
            rhombel::player::tap_start(link.string(), 48000, std::make_shared<std::atomic<bool>>(true));
        const std::string said = testing::internal::GetCapturedStderr();
        if (tap.writer.joinable()) tap.writer.join();
        if (owner == NOBODY) {
            EXPECT_EQ(said, fmt::format("the tap {}: Permission denied\n", link.string()));
            EXPECT_EQ(file_picture(t.roots_file), picture);
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(read_file(t.roots_file).substr(0, 4), "RIFF");
        }
    }
}

// A caller that is not root: its own links and root's are followed; another account's
// link to the caller's folder is not.
TEST(OthersLinks, ACallerOtherThanRootFollowsItsOwnLinksAndRoots) {
    if (::geteuid() != 0) GTEST_SKIP() << "accounts of their own: root only";
    constexpr uid_t CALLER = 65533;
    ScratchDir dir;
    const fs::path mine = dir.path() / "mine";
    const fs::path real = mine / "real";
    const fs::path shared = dir.path() / "shared";
    fs::create_directories(real);
    fs::create_directory(shared);
    for (const fs::path& p : {mine, real}) ASSERT_EQ(::chown(p.c_str(), CALLER, CALLER), 0);
    link_of(CALLER, "real", mine / "my_link");
    link_of(0, shared, mine / "roots_link");
    link_of(NOBODY, "real", mine / "their_link");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(CALLER, CALLER, CALLER) != 0 ||
            ::setresuid(CALLER, CALLER, CALLER) != 0)
            ::_exit(100);
        struct Row {
            const char* link;
            bool followed;
        };
        int wrong = 0;
        for (const Row& row : {Row{"my_link", true}, Row{"roots_link", true}, Row{"their_link", false}}) {
            const auto& [link, followed] = row;
            const auto open = rhombel::open_folder(mine / link);
            if (open.has_value() != followed) {
                std::fprintf(stderr, "%s: %s\n", link, open ? "followed" : open.error().c_str());
                ++wrong;
            }
        }
        ::_exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
