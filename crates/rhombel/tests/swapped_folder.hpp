#pragma once
// Another user's trick in a shared sticky folder, for the tests of everything that walks
// to a folder by the writers' rule: that user keeps exchanging a folder of its own with a
// link to one of the caller's, and no write, made folder, rename, removal or change of
// mode may reach the caller's folder through the link.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "file_test_support.hpp"

namespace test_support {

// `folder` and everything below it, one line an entry in name order: its path, type, mode,
// owner and, for a file, its bytes (for a link, where it points).
inline std::string folder_picture(const fs::path& folder) {
    std::vector<std::string> lines;
    struct stat self {};
    if (::stat(folder.c_str(), &self) == 0)
        lines.push_back(fmt::format(". {:o} {}:{}", self.st_mode, self.st_uid, self.st_gid));
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        std::string line =
            fmt::format("{} {:o} {}:{}", fs::relative(e.path(), folder).string(), st.st_mode, st.st_uid, st.st_gid);
        if (S_ISREG(st.st_mode)) line += " " + read_file(e.path());
        if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(e.path()).string();
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string picture;
    for (const auto& line : lines) picture += line + "\n";
    return picture;
}

// A sticky folder everyone may write ("shared"), another user's folder in it ("ndir"), a
// link beside it to a folder of the caller's ("nlink" -> "mine"), and the caller's files
// in that folder, which no writer of anything under shared/ndir may touch.
struct Trap {
    ScratchDir dir;
    fs::path shared = dir.path() / "shared";
    fs::path ndir = shared / "ndir";
    fs::path nlink = shared / "nlink";
    fs::path mine = dir.path() / "mine";
    fs::path kept = mine / "out.wav";
    fs::path out = ndir / "out.wav";

    // `fill` puts the caller's own files into `mine`: by default a file of the name that
    // the writers write (out.wav) and a stale temporary of the caller's.
    explicit Trap(uid_t other, const std::function<void(const fs::path& mine)>& fill = {}) {
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        fs::create_directory(mine);
        if (fill) {
            fill(mine);
        } else {
            write_file(kept, "the caller's own");
            write_file(mine / stale_temporary_name(), "a stale temporary of the caller's");
        }
        fs::create_directory(ndir);
        ::chmod(ndir.c_str(), 0777);
        fs::create_symlink(mine, nlink);
        if (other != ::geteuid()) {
            (void)::lchown(ndir.c_str(), other, other);
            (void)::lchown(nlink.c_str(), other, other);
        }
        picture_ = folder_picture(mine);
    }
    // Exchanges ndir and nlink, as their owner may.
    void swap() const { ASSERT_EQ(::renameat2(AT_FDCWD, ndir.c_str(), AT_FDCWD, nlink.c_str(), RENAME_EXCHANGE), 0); }
    // The caller's folder as it was filled: nothing changed, nothing added, modes included.
    void expect_untouched() const { EXPECT_EQ(folder_picture(mine), picture_); }

private:
    std::string picture_;
};

// The user 65534, exchanging the trap's ndir and nlink in a loop for as long as this lives.
class Swapping {
public:
    static constexpr uid_t NOBODY = 65534;

    explicit Swapping(const Trap& trap) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                ::setresuid(NOBODY, NOBODY, NOBODY) != 0)
                ::_exit(11);
            for (long n = 0;; ++n) {
                if (::renameat2(AT_FDCWD, trap.ndir.c_str(), AT_FDCWD, trap.nlink.c_str(), RENAME_EXCHANGE) != 0)
                    ::_exit(12);
                if (n == 10) (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char x = 0;
        started_ = child_ > 0 && ::read(ready[0], &x, 1) == 1;
        ::close(ready[0]);
    }
    Swapping(const Swapping&) = delete;
    Swapping& operator=(const Swapping&) = delete;
    ~Swapping() { (void)stop(); }

    // Whether the child swapped until now, having started; ends it.
    [[nodiscard]] bool stop() {
        if (child_ <= 0) return false;
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
        return started_ && WIFSIGNALED(status);
    }
    [[nodiscard]] bool started() const { return started_; }

private:
    pid_t child_ = -1;
    bool started_ = false;
};

}  // namespace test_support
