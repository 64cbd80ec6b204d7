#include "rhombel/files/destination.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace rhombel {

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::string os_error(int code) { return std::generic_category().message(code); }

// A descriptor owned while the walk holds it.
class Held {
public:
    explicit Held(int fd = -1) noexcept : fd_(fd) {}
    Held(Held&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

constexpr int AT_PATH = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Whether the link open at `link` in the folder open at `folder` may be followed: as the
// kernel's protected-symlinks rule has it, a link in a sticky folder that everyone may
// write is followed only when it belongs to the caller or to the folder's owner.
bool may_follow(int folder, int link) {
    struct stat own {};
    struct stat in {};
    if (::fstat(link, &own) != 0 || ::fstat(folder, &in) != 0) return false;
    const bool shared = (in.st_mode & S_ISVTX) != 0 && (in.st_mode & S_IWOTH) != 0;
    return !shared || own.st_uid == ::geteuid() || own.st_uid == in.st_uid;
}

// The most links one path may lead through, as the kernel has it.
constexpr int MOST_LINKS = 40;

// The walk's state: the folder reached, and the links followed so far.
struct Walk {
    Held at;
    int links = 0;
    int missing = 0;  // ENOENT or ENOTDIR once a part of the way is not a folder
};

rhombel_core::Result<Held> root_or_here(bool absolute) {
    Held start(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (start.fd() < 0) return rhombel_core::fail_text(os_error(errno));
    return start;
}

// Where the walk of `path` starts: the root or the working folder. A path the kernel would
// not take whole is refused as it would refuse it ("File name too long").
rhombel_core::Result<Held> start_of(const std::filesystem::path& path) {
    if (path.native().size() >= PATH_MAX) return rhombel_core::fail_text(os_error(ENAMETOOLONG));
    return root_or_here(path.is_absolute());
}

// The parts of `path` below its root, the next one last.
std::vector<std::string> parts_of(const std::filesystem::path& path) {
    std::vector<std::string> ahead;
    const std::filesystem::path inside = path.relative_path();
    for (auto it = inside.end(); it != inside.begin();) ahead.push_back((--it)->native());
    return ahead;
}

// The text of the link open at `link` in the folder the walk is at, once it is judged and
// counted.
rhombel_core::Result<std::string> follow(Walk& walk, int link) {
    if (++walk.links > MOST_LINKS) return rhombel_core::fail_text(os_error(ELOOP));
    if (!may_follow(walk.at.fd(), link)) return rhombel_core::fail_text(os_error(EACCES));
    std::string to(PATH_MAX, '\0');
    const ::ssize_t got = ::readlinkat(link, "", to.data(), to.size());
    if (got < 0) return rhombel_core::fail_text(os_error(errno));
    to.resize(static_cast<std::size_t>(got));
    return to;
}

// Goes through the parts in `ahead` (the next last) one at a time from `walk.at`, each a
// folder, judging every link met by may_follow; a missing part is made with
// `make_folders`, and otherwise ends the walk with `walk.missing` set.
rhombel_core::Status walk_folders(Walk& walk, std::vector<std::string> ahead, bool make_folders) {
    for (int made = 0; !ahead.empty();) {
        const std::string part = std::move(ahead.back());
        ahead.pop_back();
        if (part.empty() || part == ".") continue;
        Held next(::openat(walk.at.fd(), part.c_str(), AT_PATH));
        if (next.fd() < 0) {
            const int error = errno;
            if (error == ENOENT && make_folders && made < 1000) {
                ++made;
                if (::mkdirat(walk.at.fd(), part.c_str(), 0777) != 0 && errno != EEXIST)
                    return rhombel_core::fail_text(os_error(errno));
                ahead.push_back(part);  // now opened, and judged, as any folder
                continue;
            }
            if (error == ENOENT || error == ENOTDIR) {
                walk.missing = error;
                return {};
            }
            return rhombel_core::fail_text(os_error(error));
        }
        struct stat st {};
        if (::fstat(next.fd(), &st) != 0) return rhombel_core::fail_text(os_error(errno));
        if (S_ISDIR(st.st_mode)) {
            walk.at = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            walk.missing = ENOTDIR;
            return {};
        }
        auto to = follow(walk, next.fd());
        if (!to) return std::unexpected(to.error());
        const std::filesystem::path target(*to);
        if (target.is_absolute()) {
            auto root = root_or_here(true);
            if (!root) return std::unexpected(root.error());
            walk.at = std::move(*root);
        }
        for (std::string& p : parts_of(target)) ahead.insert(ahead.end(), std::move(p));
    }
    return {};
}

// Whether the folder open at `fd` is in /proc.
bool in_proc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

rhombel_core::Result<Destination> destination_of(const std::filesystem::path& given, bool make_folders) {
    Destination d;
    d.target = given;
    auto start = start_of(given);
    if (!start) return std::unexpected(start.error());
    Walk walk{std::move(*start)};
    if (auto s = walk_folders(walk, parts_of(given.parent_path()), make_folders); !s) return std::unexpected(s.error());
    std::string name = given.filename().native();
    struct stat st {};
    bool there = false;
    while (walk.missing == 0) {
        if (name.empty()) name = ".";
        if (::fstatat(walk.at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return rhombel_core::fail_text(os_error(errno));
            break;
        }
        there = true;
        if (!S_ISLNK(st.st_mode)) break;
        there = false;
        Held link(::openat(walk.at.fd(), name.c_str(), AT_PATH));
        struct stat seen {};
        if (link.fd() < 0 || ::fstat(link.fd(), &seen) != 0 || !S_ISLNK(seen.st_mode)) continue;  // changed: again
        auto to = follow(walk, link.fd());
        if (!to) return std::unexpected(to.error());
        const std::filesystem::path next(*to);
        d.through_link = true;
        if (!next.is_absolute() && in_proc(walk.at.fd()) &&
            ::fstatat(walk.at.fd(), next.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            // A descriptor's link names no path: what it opens is what is there.
            d.descriptor_link = true;
            if (::fstatat(walk.at.fd(), name.c_str(), &st, 0) != 0) return rhombel_core::fail_text(os_error(errno));
            there = true;
            break;
        }
        d.target = next.is_absolute() ? next : d.target.parent_path() / next;
        if (next.is_absolute()) {
            auto root = root_or_here(true);
            if (!root) return std::unexpected(root.error());
            walk.at = std::move(*root);
        }
        // No folder is made for where a link points.
        if (auto s = walk_folders(walk, parts_of(next.parent_path()), false); !s) return std::unexpected(s.error());
        name = next.filename().native();
    }
    if (walk.missing != 0) {
        d.missing = walk.missing;
        return d;
    }
    d.name = std::move(name);
    d.folder = std::make_shared<const OpenFolder>(walk.at.release());
    if (!there) return d;
    d.found = st;
    const mode_t mode = st.st_mode;
    if (S_ISREG(mode))
        d.kind = Destination::Kind::File;
    else if (S_ISDIR(mode))
        d.kind = Destination::Kind::Folder;
    else if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode))
        d.kind = Destination::Kind::Stream;
    else
        d.kind = Destination::Kind::Other;
    return d;
}

rhombel_core::Result<std::shared_ptr<const OpenFolder>> open_folder(const std::filesystem::path& folder,
                                                                    bool make_folders) {
    auto start = start_of(folder);
    if (!start) return std::unexpected(start.error());
    Walk walk{std::move(*start)};
    if (auto s = walk_folders(walk, parts_of(folder), make_folders); !s) return std::unexpected(s.error());
    if (walk.missing != 0) return rhombel_core::fail_text(os_error(walk.missing));
    return std::make_shared<const OpenFolder>(walk.at.release());
}

std::string refusal_of(Destination::Kind kind) {
    switch (kind) {
        case Destination::Kind::Folder: return os_error(EISDIR);
        case Destination::Kind::Other: return "not a regular file";
        case Destination::Kind::Nothing:
        case Destination::Kind::File:
        case Destination::Kind::Stream: break;
    }
    return {};
}

}  // namespace rhombel
