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

// Opens what is at `place` in its folder and by its name with `flags`, never through a
// link, but for a descriptor's link in /proc, and then only to what the walk judged there:
// another process may have put something else under its number since.
rhombel_core::Result<int> open_judged(const Destination& place, int flags) {
    const bool link = place.descriptor_link;
    const int fd = ::openat(place.folder->fd(), place.name.c_str(), flags | (link ? 0 : O_NOFOLLOW), 0666);
    if (fd < 0) return rhombel_core::fail_text(errno_text(errno));
    struct stat st {};
    if (link && (::fstat(fd, &st) != 0 || st.st_dev != place.found.st_dev || st.st_ino != place.found.st_ino)) {
        ::close(fd);
        return rhombel_core::fail_text(errno_text(EACCES));
    }
    return fd;
}

// Opens what is at `place` for writing from its start: a device or named pipe as it is, a
// regular file cut to nothing (behind a descriptor's link, once it is known to be the one
// judged), a new one made where nothing is there.
rhombel_core::Result<int> open_there(const Destination& place) {
    const int cut = place.descriptor_link ? 0 : O_TRUNC;
    const int make = place.kind == Destination::Kind::Nothing ? O_CREAT : 0;
    auto fd = open_judged(place, O_WRONLY | O_NOCTTY | O_CLOEXEC | cut | make);
    if (!fd) return fd;
    if (cut == 0 && place.kind == Destination::Kind::File && ::ftruncate(*fd, 0) != 0) {
        const int error = errno;
        ::close(*fd);
        return rhombel_core::fail_text(errno_text(error));
    }
    return fd;
}

// Writes into what is at `place` when it is a device (such as /dev/null) or a named pipe:
// such a thing is never replaced by a file.
rhombel_core::Status write_in_place(const Destination& place, const Fill& fill) {
    auto fd = open_there(place);
    if (!fd) return std::unexpected(fd.error());
    rhombel_core::Status filled = fill(*fd);
    if (::close(*fd) != 0 && filled) return rhombel_core::fail_text(errno_text(errno));
    return filled;
}

// The destination of a writer that writes into what is there, in a folder that must exist:
// a folder or a socket there is refused.
rhombel_core::Result<Destination> written_into(const FileAt& path) {
    auto place = destination_of(path);
    if (!place) return std::unexpected(place.error());
    if (!place->folder) return rhombel_core::fail_text(errno_text(place->missing));
    if (const std::string refused = refusal_of(place->kind); !refused.empty()) return rhombel_core::fail_text(refused);
    return place;
}

// Missing folders are made only for write_whole, and then only for the path given, never
// for where a link points (destination_of). Everything after the walk is done in the
// folder it reached, by name.
rhombel_core::Status replace_whole(const FileAt& given, const Fill& fill, bool make_folders) {
    auto place = destination_of(given, make_folders);
    if (!place) return std::unexpected(place.error());
    if (!place->folder) return rhombel_core::fail_text(errno_text(place->missing));
    const int folder = place->folder->fd();
    const char* name = place->name.c_str();
    switch (place->kind) {
        case Destination::Kind::Stream: return write_in_place(*place, fill);
        case Destination::Kind::Folder:
        case Destination::Kind::Other: return rhombel_core::fail_text(refusal_of(place->kind));
        case Destination::Kind::File:
            // A file that may not be written stays as it is.
            if (::faccessat(folder, name, W_OK, 0) != 0) return rhombel_core::fail_text(errno_text(errno));
            break;
        case Destination::Kind::Nothing: break;
    }
    const bool keep = place->kind == Destination::Kind::File;
    const struct stat& st = place->found;

    auto temporary = Temporary::make(place->folder);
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
    if (const auto hook = BEFORE_PLACING.load()) hook();
    // What is there now decides, not what was there when the writing began: only a regular
    // file is ever replaced.
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode))
        return rhombel_core::fail_text(S_ISDIR(now.st_mode) ? errno_text(EISDIR) : std::string("not a regular file"));
    if (const int error = temporary->replace(place->name); error != 0)
        return rhombel_core::fail_text(errno_text(error));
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

rhombel_core::Status write_whole(const FileAt& given, std::string_view bytes) {
    return replace_whole(
        given, [bytes](int fd) { return write_bytes(fd, bytes); }, true);
}

rhombel_core::Status write_file(const FileAt& path, std::string_view bytes) {
    return replace_whole(
        path, [bytes](int fd) { return write_bytes(fd, bytes); }, false);
}

rhombel_core::Status append_file(const FileAt& path, std::string_view bytes) {
    auto place = written_into(path);
    if (!place) return std::unexpected(place.error());
    const bool stream = place->kind == Destination::Kind::Stream;
    auto opened = open_judged(*place, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (stream ? O_NONBLOCK : O_CREAT));
    if (!opened) return std::unexpected(opened.error());
    const int fd = *opened;
    // Open without waiting for a reader; written as any file is.
    if (stream) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int failed = write_all(fd, bytes);
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) return rhombel_core::fail_text(errno_text(failed));
    return {};
}

rhombel_core::Result<int> open_in_place(const FileAt& path) {
    auto place = written_into(path);
    if (!place) return std::unexpected(place.error());
    return open_there(*place);
}

rhombel_core::Status write_file_by(const FileAt& path, const std::function<rhombel_core::Status(int fd)>& fill) {
    return replace_whole(path, fill, false);
}

}  // namespace rhombel
