#include "rhombel/files/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

namespace rhombel {
namespace {

bool all_digits(std::string_view text) noexcept {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A process id written in decimal: 1 up to the largest pid_t.
std::optional<pid_t> pid_of(std::string_view text) noexcept {
    if (!all_digits(text)) return std::nullopt;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(value);
}

// Whether a process of that id exists (one of another user's counts too).
bool exists(pid_t pid) noexcept { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::optional<pid_t> temporary_writer(std::string_view name) noexcept {
    std::string_view base = name;
    bool second = false;  // a video's ".part2"
    bool sound = false;
    if (base.ends_with(".part2")) {
        base.remove_suffix(6);
        second = true;
    } else if (base.ends_with(".part")) {
        base.remove_suffix(5);
    } else if (base.ends_with(".sound")) {
        base.remove_suffix(6);
        sound = true;
    } else {
        return std::nullopt;
    }
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view token = base.substr(dot + 1);
    base = base.substr(0, dot);
    if (const std::size_t dash = token.find('-'); dash != std::string_view::npos) {
        // A video's: "<video>.mp4.<pid>-<n>".
        if (sound || !all_digits(token.substr(dash + 1)) || !base.ends_with(".mp4") || base.size() == 4)
            return std::nullopt;
        return pid_of(token.substr(0, dash));
    }
    // A file replaced whole or a kept render: "<file>.<pid>.<n>".
    if (second || !all_digits(token)) return std::nullopt;
    const std::size_t pid_dot = base.rfind('.');
    if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
    return pid_of(base.substr(pid_dot + 1));
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) noexcept {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        ::close(dir);
        return 0;
    }
    const uid_t me = ::geteuid();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        const auto pid = temporary_writer(name);
        if (!pid || exists(*pid)) continue;
        struct stat seen {};
        if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != me)
            continue;
        // A writer in another process id space (a container, another machine on a shared
        // disk) holds a lock on its temporary while it writes: such a file stays.
        const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
        if (same && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dir, name, 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

}  // namespace rhombel
