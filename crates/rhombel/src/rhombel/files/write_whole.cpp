#include "rhombel/files/write_whole.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace rhombel {

namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

// The writes this process has started; part of every temporary name.
std::atomic<std::uint64_t> writes{0};

// Creates a temporary sibling of `target` exclusively and returns its descriptor, or -1
// with errno set. A name left behind by an earlier process with the same id is skipped.
// The temporary is locked while it is open, which tells the sweep of stale temporaries
// that its writer lives even where the process id cannot (remove_stale_temporaries).
int create_temporary(const std::filesystem::path& target, std::string& name) {
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target.native() + "." + pid + "." + std::to_string(writes.fetch_add(1)) + ".part";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

rhombel_core::Status write_bytes(int fd, std::string_view bytes) {
    if (const int failed = write_all(fd, bytes); failed != 0) return rhombel_core::fail_text(errno_text(failed));
    return {};
}

using Fill = std::function<rhombel_core::Status(int fd)>;

// Writes into what is at `target` when it is no plain file (a device such as /dev/null,
// a named pipe): such a thing is never replaced by a file.
rhombel_core::Status write_in_place(const std::filesystem::path& target, const Fill& fill) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return rhombel_core::fail_text(errno_text(errno));
    rhombel_core::Status filled = fill(fd);
    if (::close(fd) != 0 && filled) return rhombel_core::fail_text(errno_text(errno));
    return filled;
}

// Whether the link at `link` may be followed: as the kernel's protected-symlinks rule has
// it, a link in a sticky folder that everyone may write is followed only when it belongs
// to the caller or to the folder's owner.
bool may_follow(const std::filesystem::path& link) {
    struct stat own {};
    struct stat folder {};
    if (::lstat(link.c_str(), &own) != 0) return false;
    const std::filesystem::path parent = link.parent_path();
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || own.st_uid == ::geteuid() || own.st_uid == folder.st_uid;
}

rhombel_core::Status replace_whole(const std::filesystem::path& given, const Fill& fill) {
    // Links are followed one at a time, each only where the protected-symlinks rule
    // allows; the walk stops at the first name that is no link (or no longer one of ours,
    // such as /dev/stdout's "pipe:[n]").
    std::filesystem::path target = given;
    bool through_link = false;
    std::error_code ec;
    for (int hops = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++hops) {
        if (hops == 40) return rhombel_core::fail_text(errno_text(ELOOP));
        if (!may_follow(target)) return rhombel_core::fail_text(errno_text(EACCES));
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) return rhombel_core::fail_text(errno_text(ec.value()));
        const std::filesystem::path resolved = next.is_absolute() ? next : target.parent_path() / next;
        through_link = true;
        if (!next.is_absolute() && target.native().starts_with("/proc/") && !std::filesystem::exists(resolved, ec))
            break;  // a descriptor's link names no path
        target = resolved;
    }

    // What is there already decides: a device or a pipe is written into; a replaced file
    // keeps its permissions, owner and group where it can, and one that may not be
    // written is refused.
    struct stat st {};
    if (::stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return write_in_place(given, fill);
    bool keep = false;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file that may not be written stays as it is.
        if (::access(target.c_str(), W_OK) != 0) return rhombel_core::fail_text(errno_text(errno));
        keep = true;
    }

    // Missing folders are made for the path given, never for where a link points.
    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty() && !through_link) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return rhombel_core::fail_text(errno_text(ec.value()));
    }

    std::string temporary;
    const int fd = create_temporary(target, temporary);
    if (fd < 0) return rhombel_core::fail_text(errno_text(errno));
    std::optional<GuardedTemporary> guarded(std::in_place, temporary);

    int failed = 0;
    if (keep) {
        // The owner first (it may clear the set-id bits), then the permissions.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) failed = errno;
    }
    rhombel_core::Status filled;
    if (failed == 0) filled = fill(fd);
    if (filled && failed == 0 && ::fsync(fd) != 0) failed = errno;
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (filled && failed == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) failed = errno;
    if (!filled || failed != 0) ::unlink(temporary.c_str());
    guarded.reset();
    if (!filled) return filled;
    if (failed != 0) return rhombel_core::fail_text(errno_text(failed));
    return {};
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ::ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

rhombel_core::Status write_whole(const std::filesystem::path& given, std::string_view bytes) {
    return replace_whole(given, [bytes](int fd) { return write_bytes(fd, bytes); });
}

namespace {

rhombel_core::Status parent_is_folder(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0) return rhombel_core::fail_text(errno_text(errno));
        if (!S_ISDIR(st.st_mode)) return rhombel_core::fail_text(errno_text(ENOTDIR));
    }
    return {};
}

}  // namespace

rhombel_core::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (auto folder = parent_is_folder(path); !folder) return folder;
    return write_whole(path, bytes);
}

rhombel_core::Status write_file_by(const std::filesystem::path& path,
                                   const std::function<rhombel_core::Status(int fd)>& fill) {
    if (auto folder = parent_is_folder(path); !folder) return folder;
    return replace_whole(path, fill);
}

}  // namespace rhombel
