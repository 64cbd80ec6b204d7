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

// Links the nameless file open at `fd` to `name` in the folder open at `folder`: through
// /proc, which needs no privilege, else by the descriptor itself, which needs
// CAP_DAC_READ_SEARCH. 0 or the errno.
int link_nameless(int fd, int folder, const std::string& name) {
    if (::linkat(AT_FDCWD, fd_path(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT) return error;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : error;
}

// Whether the file system refused a nameless file, rather than the folder refusing any.
bool nameless_refused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

Temporary::Temporary(int fd, std::shared_ptr<const OpenFolder> folder, std::string name)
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
    if (!name_.empty() && !placed_) ::unlinkat(folder_->fd(), name_.c_str(), 0);
    guard_.reset();
    ::close(fd_);
}

rhombel_core::Result<Temporary> Temporary::make(const std::filesystem::path& folder, mode_t mode) {
    auto open = open_folder(folder);
    if (!open) return std::unexpected(open.error());
    return make(std::move(*open), mode);
}

rhombel_core::Result<Temporary> Temporary::make(std::shared_ptr<const OpenFolder> folder, mode_t mode) {
    const int at = folder->fd();
    if (!TEMPORARIES_NAMED.load()) {
        const int fd = ::openat(at, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Its name comes through /proc; without /proc it is named from the start. It is
            // locked like a named one, for the moment it has a name on its way into place.
            if (::access(fd_path(fd).c_str(), F_OK) == 0) {
                (void)::flock(fd, LOCK_EX | LOCK_NB);
                return Temporary(fd, std::move(folder), {});
            }
            ::close(fd);
        } else if (!nameless_refused(errno)) {
            return rhombel_core::fail_text(os_error(errno));
        }
    }
    for (int attempt = 0;; ++attempt) {
        std::string name = new_temporary_name();
        // Named to the signal handler before it exists, so that a signal in between still
        // finds it; no other writer has that name.
        auto guard = std::make_unique<GuardedTemporary>(at, name);
        const int fd = ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            (void)::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else holds it
            Temporary made(fd, std::move(folder), std::move(name));
            made.guard_ = std::move(guard);
            return made;
        }
        if (errno != EEXIST || attempt == 99) return rhombel_core::fail_text(os_error(errno));
    }
}

rhombel_core::Result<std::filesystem::path> Temporary::path() const {
    std::string through = fd_path(fd_);
    if (::access(through.c_str(), F_OK) != 0) return rhombel_core::fail_text(os_error(errno));
    return std::filesystem::path(std::move(through));
}

int Temporary::link_as(const std::string& name) {
    if (placed_) return EINVAL;
    const int at = folder_->fd();
    if (name_.empty()) {
        if (const int error = link_nameless(fd_, at, name); error != 0) return error;
        placed_ = true;
        return 0;
    }
    if (::renameat2(at, name_.c_str(), at, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) return errno;
        // A file system that cannot rename without replacing: a second link, if it has
        // links, else a rename to a name that nothing holds now.
        if (::linkat(at, name_.c_str(), at, name.c_str(), 0) == 0) {
            ::unlinkat(at, name_.c_str(), 0);
        } else {
            if (errno != EPERM && errno != EOPNOTSUPP) return errno;
            struct stat st {};
            if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
            if (::renameat(at, name_.c_str(), at, name.c_str()) != 0) return errno;
        }
    }
    placed_ = true;
    guard_.reset();
    return 0;
}

int Temporary::replace(const std::string& name) {
    if (placed_) return EINVAL;
    const int at = folder_->fd();
    if (!name_.empty()) {
        if (::renameat(at, name_.c_str(), at, name.c_str()) != 0) return errno;
        placed_ = true;
        guard_.reset();
        return 0;
    }
    // A name for the moment between the link and the rename, beside the target: a run
    // killed just then leaves it for the sweep.
    for (int attempt = 0;; ++attempt) {
        const std::string fresh = new_temporary_name();
        const GuardedTemporary guard(at, fresh);
        if (const int error = link_nameless(fd_, at, fresh); error != 0) {
            if (error != EEXIST || attempt == 99) return error;
            continue;
        }
        if (::renameat(at, fresh.c_str(), at, name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(at, fresh.c_str(), 0);
            return error;
        }
        placed_ = true;
        return 0;
    }
}

}  // namespace rhombel
