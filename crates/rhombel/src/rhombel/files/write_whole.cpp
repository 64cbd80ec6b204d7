#include "rhombel/files/write_whole.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/temporary.hpp"

namespace rhombel {

namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

rhombel_core::Status write_bytes(int fd, std::string_view bytes) {
    if (const int failed = write_all(fd, bytes); failed != 0) return rhombel_core::fail_text(errno_text(failed));
    return {};
}

using Fill = std::function<rhombel_core::Status(int fd)>;

// Writes into what is at `target` when it is a device (such as /dev/null) or a named pipe:
// such a thing is never replaced by a file.
rhombel_core::Status write_in_place(const std::filesystem::path& target, const Fill& fill) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return rhombel_core::fail_text(errno_text(errno));
    rhombel_core::Status filled = fill(fd);
    if (::close(fd) != 0 && filled) return rhombel_core::fail_text(errno_text(errno));
    return filled;
}

rhombel_core::Status replace_whole(const std::filesystem::path& given, const Fill& fill) {
    auto place = destination_of(given);
    if (!place) return std::unexpected(place.error());
    const std::filesystem::path& target = place->target;
    switch (place->kind) {
        case Destination::Kind::Stream: return write_in_place(target, fill);
        case Destination::Kind::Folder:
        case Destination::Kind::Other: return rhombel_core::fail_text(refusal_of(place->kind));
        case Destination::Kind::File:
            // A file that may not be written stays as it is.
            if (::access(target.c_str(), W_OK) != 0) return rhombel_core::fail_text(errno_text(errno));
            break;
        case Destination::Kind::Nothing: break;
    }
    const bool keep = place->kind == Destination::Kind::File;
    const struct stat& st = place->found;

    // Missing folders are made for the path given, never for where a link points.
    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty() && !place->through_link) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return rhombel_core::fail_text(errno_text(ec.value()));
    }

    auto temporary = Temporary::make(parent);
    if (!temporary) return std::unexpected(temporary.error());
    const int fd = temporary->fd();
    int failed = 0;
    if (keep) {
        // The owner first (it may clear the set-id bits), then the permissions.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) failed = errno;
    }
    if (failed != 0) return rhombel_core::fail_text(errno_text(failed));
    if (auto filled = fill(fd); !filled) return filled;
    if (::fsync(fd) != 0) return rhombel_core::fail_text(errno_text(errno));
    // What is there now decides, not what was there when the writing began: only a regular
    // file is ever replaced.
    struct stat now {};
    if (::lstat(target.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
        return rhombel_core::fail_text(S_ISDIR(now.st_mode) ? errno_text(EISDIR) : std::string("not a regular file"));
    if (const int error = temporary->replace(target); error != 0) return rhombel_core::fail_text(errno_text(error));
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

rhombel_core::Status append_file(const std::filesystem::path& path, std::string_view bytes) {
    auto place = destination_of(path);
    if (!place) return std::unexpected(place.error());
    if (const std::string refused = refusal_of(place->kind); !refused.empty()) return rhombel_core::fail_text(refused);
    const bool stream = place->kind == Destination::Kind::Stream;
    const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (stream ? O_NONBLOCK : O_CREAT);
    const int fd = ::open(place->target.c_str(), flags, 0666);
    if (fd < 0) return rhombel_core::fail_text(errno_text(errno));
    // Open without waiting for a reader; written as any file is.
    if (stream) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int failed = write_all(fd, bytes);
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) return rhombel_core::fail_text(errno_text(failed));
    return {};
}

rhombel_core::Status write_file_by(const std::filesystem::path& path,
                                   const std::function<rhombel_core::Status(int fd)>& fill) {
    if (auto folder = parent_is_folder(path); !folder) return folder;
    return replace_whole(path, fill);
}

}  // namespace rhombel
