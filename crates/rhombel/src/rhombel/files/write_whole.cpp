#include "rhombel/files/write_whole.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace rhombel {

namespace {

std::string os_error(int code) { return std::generic_category().message(code); }

// The writes this process has started; part of every temporary name.
std::atomic<std::uint64_t> writes{0};

// Creates a temporary sibling of `target` exclusively and returns its descriptor, or -1
// with errno set. A name left behind by an earlier process with the same id is skipped.
int create_temporary(const std::filesystem::path& target, std::string& name) {
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target.native() + "." + pid + "." + std::to_string(writes.fetch_add(1)) + ".part";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes every byte, then flushes to the disk. Returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ::ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// Writes into what is at `target` when it is no plain file (a device such as /dev/null,
// a named pipe): such a thing is never replaced by a file.
rhombel_core::Status write_in_place(const std::filesystem::path& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return rhombel_core::fail_text(os_error(errno));
    int failed = 0;
    while (!bytes.empty()) {
        const ::ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            failed = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) return rhombel_core::fail_text(os_error(failed));
    return {};
}

}  // namespace

rhombel_core::Status write_whole(const std::filesystem::path& given, std::string_view bytes) {
    // What is there already decides: a device or a pipe is written into; a link is
    // followed, so the file it names is replaced and the link stays; a replaced file
    // keeps its permissions, and one that may not be written is refused.
    struct stat st {};
    if (::stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return write_in_place(given, bytes);
    std::filesystem::path target = given;
    std::error_code ec;
    for (int hops = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++hops) {
        if (hops == 40) return rhombel_core::fail_text(os_error(ELOOP));
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) return rhombel_core::fail_text(os_error(ec.value()));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    mode_t mode = 0;
    bool keep_mode = false;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file that may not be written stays as it is.
        if (::access(target.c_str(), W_OK) != 0) return rhombel_core::fail_text(os_error(errno));
        mode = st.st_mode & 07777;
        keep_mode = true;
    }

    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return rhombel_core::fail_text(os_error(ec.value()));
    }

    std::string temporary;
    const int fd = create_temporary(target, temporary);
    if (fd < 0) return rhombel_core::fail_text(os_error(errno));

    int failed = keep_mode && ::fchmod(fd, mode) != 0 ? errno : 0;
    if (failed == 0) failed = write_all(fd, bytes);
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) failed = errno;
    if (failed != 0) {
        ::unlink(temporary.c_str());
        return rhombel_core::fail_text(os_error(failed));
    }
    return {};
}

rhombel_core::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0) return rhombel_core::fail_text(os_error(errno));
        if (!S_ISDIR(st.st_mode)) return rhombel_core::fail_text(os_error(ENOTDIR));
    }
    return write_whole(path, bytes);
}

}  // namespace rhombel
