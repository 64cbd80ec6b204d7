#include "rhombel_core/judged_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>
#include <utility>

namespace rhombel_core {

namespace {

std::string os_error(int code) { return std::generic_category().message(code); }

constexpr int AT_PATH = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The most links one walk may lead through, as the kernel has it.
constexpr int MOST_LINKS = 40;

// The most folders one walk makes: a bound for a folder that keeps being removed under it.
constexpr int MOST_MADE = 1000;

Result<int> root_or_here(bool absolute) {
    const int fd = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_text(os_error(errno));
    return fd;
}

// The parts of `path` below its root, the next one last.
std::vector<std::string> parts_of(const std::filesystem::path& path) {
    std::vector<std::string> ahead;
    const std::filesystem::path inside = path.relative_path();
    for (auto it = inside.end(); it != inside.begin();) ahead.push_back((--it)->native());
    return ahead;
}

}  // namespace

Result<std::vector<std::string>> OpenFolder::names() const {
    const int dir = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail_text(os_error(errno));
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        const int error = errno;
        ::close(dir);
        return fail_text(os_error(error));
    }
    std::vector<std::string> found;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") found.emplace_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) return fail_text(os_error(error));
    return found;
}

Result<JudgedWalk> JudgedWalk::start(const std::filesystem::path& path) {
    if (path.native().size() >= PATH_MAX) return fail_text(os_error(ENAMETOOLONG));
    auto fd = root_or_here(path.is_absolute());
    if (!fd) return std::unexpected(fd.error());
    return JudgedWalk(*fd, std::nullopt);
}

Result<JudgedWalk> JudgedWalk::start_in(const OpenFolder& folder) {
    const int fd = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail_text(os_error(errno));
    return JudgedWalk(fd, folder.lender());
}

Status JudgedWalk::judge(const struct stat& found) const {
    if (lender_ && found.st_uid != *lender_) return fail_text(os_error(EACCES));
    return {};
}

Status JudgedWalk::judge_open(int fd) const {
    if (!lender_) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_text(os_error(errno));
    return judge(st);
}

Status JudgedWalk::to_root() {
    auto root = root_or_here(true);
    if (!root) return std::unexpected(root.error());
    fd_.reset(*root);
    return judge_open(fd());
}

Result<std::string> JudgedWalk::follow(int link) {
    if (++links_ > MOST_LINKS) return fail_text(os_error(ELOOP));
    struct stat own {};
    struct stat in {};
    if (::fstat(link, &own) != 0 || ::fstat(fd(), &in) != 0) return fail_text(os_error(EACCES));
    const bool shared = (in.st_mode & S_ISVTX) != 0 && (in.st_mode & S_IWOTH) != 0;
    const bool mine = own.st_uid == ::geteuid();
    if (shared && !mine && own.st_uid != in.st_uid) return fail_text(os_error(EACCES));
    if (auto s = judge(own); !s) return std::unexpected(s.error());
    std::string to(PATH_MAX, '\0');
    const ::ssize_t got = ::readlinkat(link, "", to.data(), to.size());
    if (got < 0) return fail_text(os_error(errno));
    to.resize(static_cast<std::size_t>(got));
    // Another account's link lends the walk nothing of anyone else's; the system's own
    // links (root's, such as /var/run) speak for nobody else.
    if (!mine && own.st_uid != 0) lender_ = own.st_uid;
    return to;
}

Status JudgedWalk::through(const std::filesystem::path& folders, std::optional<mode_t> make) {
    std::vector<std::string> ahead = parts_of(folders);
    for (int made = 0; !ahead.empty() && missing_ == 0;) {
        const std::string part = std::move(ahead.back());
        ahead.pop_back();
        if (part.empty() || part == ".") continue;
        Descriptor next(::openat(fd(), part.c_str(), AT_PATH));
        if (next.get() < 0) {
            const int error = errno;
            if (error == ENOENT && make && made < MOST_MADE) {
                // A folder made here would be the caller's, in another account's.
                if (lender_) return fail_text(os_error(EACCES));
                ++made;
                if (::mkdirat(fd(), part.c_str(), *make) != 0 && errno != EEXIST) return fail_text(os_error(errno));
                ahead.push_back(part);  // now opened, and judged, as any folder
                continue;
            }
            if (error == ENOENT || error == ENOTDIR) {
                missing_ = error;
                return {};
            }
            return fail_text(os_error(error));
        }
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return fail_text(os_error(errno));
        if (auto s = judge(st); !s) return s;
        if (S_ISDIR(st.st_mode)) {
            fd_ = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            missing_ = ENOTDIR;
            return {};
        }
        auto to = follow(next.get());
        if (!to) return std::unexpected(to.error());
        const std::filesystem::path target(*to);
        if (target.is_absolute())
            if (auto s = to_root(); !s) return s;
        for (std::string& p : parts_of(target)) ahead.insert(ahead.end(), std::move(p));
    }
    return {};
}

std::shared_ptr<const OpenFolder> JudgedWalk::hold() {
    return std::make_shared<const OpenFolder>(fd_.release(), lender_);
}

namespace {

// The folder a walk reaches through `parts`, held open.
Result<std::shared_ptr<const OpenFolder>> reached(Result<JudgedWalk> walk, const std::filesystem::path& parts,
                                                  bool make_folders) {
    if (!walk) return std::unexpected(walk.error());
    if (auto s = walk->through(parts, make_folders ? std::optional<mode_t>(0777) : std::nullopt); !s)
        return std::unexpected(s.error());
    if (walk->missing() != 0) return fail_text(os_error(walk->missing()));
    return walk->hold();
}

}  // namespace

Result<std::shared_ptr<const OpenFolder>> open_folder(const std::filesystem::path& folder, bool make_folders) {
    return reached(JudgedWalk::start(folder), folder, make_folders);
}

Result<std::shared_ptr<const OpenFolder>> open_folder(const OpenFolder& from, const std::filesystem::path& below,
                                                      bool make_folders) {
    return reached(JudgedWalk::start_in(from), below, make_folders);
}

}  // namespace rhombel_core
