#include "rhombel_core/open_whole.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rhombel_core {
namespace {

// Why a file of this kind is refused, or none for a regular file. A folder keeps the
// system's own text, which reading it would give.
const char* refusal(mode_t mode) noexcept {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "a pipe, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    return "not a regular file";
}

}  // namespace

Result<int> open_whole(const std::string& path, Takes takes) {
    if (takes == Takes::files) return open_whole_at(AT_FDCWD, path, true);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_text(std::strerror(errno));
    return fd;
}

Result<int> open_whole_at(int folder, const std::string& name, bool through_link) {
    // Looked at before it is opened: opening a pipe or a device may wait or do something.
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, through_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return fail_text(std::strerror(errno));
    if (const char* why = refusal(st.st_mode)) return fail_text(why);
    // Opened without waiting and looked at again, in case something else took its place.
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (through_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return fail_text(std::strerror(errno));
    const char* why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : refusal(st.st_mode);
    if (why != nullptr || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const std::string reason = why != nullptr ? why : std::strerror(errno);
        ::close(fd);
        return fail_text(reason);
    }
    return fd;
}

}  // namespace rhombel_core
