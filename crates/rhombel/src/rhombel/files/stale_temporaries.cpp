#include "rhombel/files/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <expected>
#include <mutex>

#include <fmt/format.h>

namespace rhombel {
namespace {

constexpr std::string_view PREFIX = ".rhombel-tmp-";
constexpr std::size_t BOOT_DIGITS = 32;

// The names made so far by this process.
std::atomic<std::uint64_t> names_made{0};

bool all_digits(std::string_view text) noexcept {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal number without sign or leading zeros (0 itself allowed), within `most`.
std::optional<std::uint64_t> number_of(std::string_view text, std::uint64_t most) noexcept {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
    return value;
}

// The first bytes (at most 1 KiB) of a file of /proc, or the errno of reading it.
std::expected<std::string, int> proc_text(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    char buffer[1024];
    ::ssize_t got = 0;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (got < 0) return std::unexpected(error);
    return std::string(buffer, static_cast<std::size_t>(got));
}

// The boot id without its dashes, all "0" when it cannot be read.
std::string boot_id() {
    const auto text = proc_text("/proc/sys/kernel/random/boot_id");
    std::string hex;
    if (text)
        for (const char c : *text)
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) hex += c;
    return hex.size() == BOOT_DIGITS ? hex : std::string(BOOT_DIGITS, '0');
}

// The start time of process `pid` (field 22 of /proc/{pid}/stat: clock ticks since boot),
// or the errno of reading it.
std::expected<std::uint64_t, int> start_time(pid_t pid) {
    const auto text = proc_text(fmt::format("/proc/{}/stat", pid));
    if (!text) return std::unexpected(text.error());
    // The command's name in parentheses may hold anything; the fields follow its last ')',
    // from the third on, one blank between each two.
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos) return std::unexpected(EIO);
    std::string_view rest = std::string_view(*text).substr(close + 1);
    for (int field = 3; field <= 22; ++field) {
        if (!rest.starts_with(' ')) return std::unexpected(EIO);
        rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (field == 22) {
            const auto value = number_of(rest.substr(0, end), UINT64_MAX);
            if (!value) return std::unexpected(EIO);
            return *value;
        }
        rest.remove_prefix(end);
    }
    return std::unexpected(EIO);
}

}  // namespace

TemporaryWriter this_writer() {
    static std::mutex guard;
    static std::optional<TemporaryWriter> known;
    const std::lock_guard lock(guard);
    const pid_t pid = ::getpid();
    if (!known || known->pid != pid) {
        // Once per process, and again in a forked child, which has an id of its own.
        const auto start = start_time(pid);
        known = TemporaryWriter{boot_id(), pid, start ? *start : 0};
    }
    return *known;
}

std::string new_temporary_name() {
    const TemporaryWriter me = this_writer();
    return fmt::format("{}{}-{}-{}-{}", PREFIX, me.boot, me.pid, me.start, names_made.fetch_add(1));
}

std::optional<TemporaryWriter> temporary_writer(std::string_view name) {
    if (!name.starts_with(PREFIX)) return std::nullopt;
    name.remove_prefix(PREFIX.size());
    if (name.size() < BOOT_DIGITS + 1 || name[BOOT_DIGITS] != '-') return std::nullopt;
    const std::string_view boot = name.substr(0, BOOT_DIGITS);
    if (boot.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    name.remove_prefix(BOOT_DIGITS + 1);
    std::string_view parts[3];
    for (int i = 0; i < 2; ++i) {
        const std::size_t dash = name.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        parts[i] = name.substr(0, dash);
        name.remove_prefix(dash + 1);
    }
    parts[2] = name;
    const auto pid = number_of(parts[0], INT_MAX);
    const auto start = number_of(parts[1], UINT64_MAX);
    if (!pid || *pid == 0 || !start || !number_of(parts[2], UINT64_MAX)) return std::nullopt;
    return TemporaryWriter{std::string(boot), static_cast<pid_t>(*pid), *start};
}

bool writer_gone(const TemporaryWriter& writer) {
    const TemporaryWriter me = this_writer();
    if (writer.boot != me.boot) return true;
    const auto start = start_time(writer.pid);
    if (start) return *start != writer.start;
    if (start.error() == ENOENT || start.error() == ESRCH) return true;
    // No /proc to ask: a process of that id, one of another user's included, may be it.
    return ::kill(writer.pid, 0) != 0 && errno == ESRCH;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) noexcept {
    try {
        const auto open = open_folder(folder);
        return open ? remove_stale_temporaries(**open) : 0;
    } catch (...) {
        return 0;
    }
}

std::size_t remove_stale_temporaries(const OpenFolder& folder) noexcept {
    try {
        const int dir = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            const auto writer = temporary_writer(name);
            if (!writer || !writer_gone(*writer)) continue;
            struct stat seen {};
            if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != me)
                continue;
            // A writer in another process id space (a container, another machine on a
            // shared disk) holds a lock on its temporary while it writes: such a file stays.
            const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat opened {};
            const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
            if (same && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dir, name, 0) == 0) ++removed;
            ::close(fd);
        }
        ::closedir(listing);
        return removed;
    } catch (...) {
        return 0;  // out of memory for a name: nothing more is swept this time
    }
}

}  // namespace rhombel
