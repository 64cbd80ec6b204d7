#include "rhombel/files/temporary.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "rhombel/files/stale_temporaries.hpp"

namespace rhombel {
namespace {

std::string os_error(int code) { return std::generic_category().message(code); }

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links the nameless file open at `fd` to `name`: through /proc, which needs no privilege,
// else by the descriptor itself, which needs CAP_DAC_READ_SEARCH. 0 or the errno.
int link_nameless(int fd, const std::filesystem::path& name) {
    if (::linkat(AT_FDCWD, fd_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT) return error;
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : error;
}

// Whether the file system refused a nameless file, rather than the folder refusing any.
bool nameless_refused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

Temporary::Temporary(int fd, std::filesystem::path folder, std::filesystem::path name)
    : fd_(fd), folder_(std::move(folder)), name_(std::move(name)) {}

Temporary::Temporary(Temporary&& other) noexcept
    : fd_(other.fd_),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      guard_(std::move(other.guard_)),
      placed_(other.placed_) {
    other.fd_ = -1;
}

Temporary::~Temporary() {
    if (fd_ < 0) return;
    if (!name_.empty() && !placed_) ::unlink(name_.c_str());
    guard_.reset();
    ::close(fd_);
}

rhombel_core::Result<Temporary> Temporary::make(const std::filesystem::path& folder, mode_t mode) {
    const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    if (!TEMPORARIES_NAMED.load()) {
        const int fd = ::open(at.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Its name comes through /proc; without /proc it is named from the start. It is
            // locked like a named one, for the moment it has a name on its way into place.
            if (::access(fd_path(fd).c_str(), F_OK) == 0) {
                (void)::flock(fd, LOCK_EX | LOCK_NB);
                return Temporary(fd, at, {});
            }
            ::close(fd);
        } else if (!nameless_refused(errno)) {
            return rhombel_core::fail_text(os_error(errno));
        }
    }
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path name = at / new_temporary_name();
        // Named to the signal handler before it exists, so that a signal in between still
        // finds it; no other writer has that name.
        auto guard = std::make_unique<GuardedTemporary>(name);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            (void)::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else holds it
            Temporary made(fd, at, name);
            made.guard_ = std::move(guard);
            return made;
        }
        if (errno != EEXIST || attempt == 99) return rhombel_core::fail_text(os_error(errno));
    }
}

std::filesystem::path Temporary::path() const { return name_.empty() ? std::filesystem::path(fd_path(fd_)) : name_; }

int Temporary::link_as(const std::filesystem::path& name) {
    if (placed_) return EINVAL;
    if (name_.empty()) {
        if (const int error = link_nameless(fd_, name); error != 0) return error;
        placed_ = true;
        return 0;
    }
    if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) return errno;
        // A file system that cannot rename without replacing: a second link, if it has
        // links, else a rename to a name that nothing holds now.
        if (::link(name_.c_str(), name.c_str()) == 0) {
            ::unlink(name_.c_str());
        } else {
            if (errno != EPERM && errno != EOPNOTSUPP) return errno;
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0) return EEXIST;
            if (::rename(name_.c_str(), name.c_str()) != 0) return errno;
        }
    }
    placed_ = true;
    guard_.reset();
    return 0;
}

int Temporary::replace(const std::filesystem::path& target) {
    if (placed_) return EINVAL;
    if (!name_.empty()) {
        if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
        placed_ = true;
        guard_.reset();
        return 0;
    }
    // A name for the moment between the link and the rename, beside the target: a run
    // killed just then leaves it for the sweep.
    const std::filesystem::path beside = target.parent_path();
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path fresh = beside / new_temporary_name();
        const GuardedTemporary guard(fresh);
        if (const int error = link_nameless(fd_, fresh); error != 0) {
            if (error != EEXIST || attempt == 99) return error;
            continue;
        }
        if (::rename(fresh.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(fresh.c_str());
            return error;
        }
        placed_ = true;
        return 0;
    }
}

}  // namespace rhombel
