#include "rhombel/files/destination.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace rhombel {
namespace {

std::string os_error(int code) { return std::generic_category().message(code); }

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

// The most links one path may lead through, as the kernel has it.
constexpr int MOST_LINKS = 40;

// Walks the folders of `folder` one part at a time as the kernel resolves them, judging
// every link met on the way (a link as a folder, a link in a link's target) by may_follow.
// A part that is not there ends the walk: opening the file will tell.
rhombel_core::Status judge_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path at = folder.is_absolute() ? std::filesystem::path("/") : std::filesystem::current_path(ec);
    if (ec) return {};
    const std::filesystem::path parts = folder.relative_path();
    std::vector<std::filesystem::path> ahead(parts.begin(), parts.end());
    std::reverse(ahead.begin(), ahead.end());
    for (int links = 0; !ahead.empty();) {
        const std::filesystem::path part = std::move(ahead.back());
        ahead.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = at.parent_path();  // `at` holds no link, so its parent is its folder
            continue;
        }
        const std::filesystem::path next = at / part;
        struct stat own {};
        if (::lstat(next.c_str(), &own) != 0) return {};
        if (!S_ISLNK(own.st_mode)) {
            at = next;
            continue;
        }
        if (++links > MOST_LINKS) return rhombel_core::fail_text(os_error(ELOOP));
        if (!may_follow(next)) return rhombel_core::fail_text(os_error(EACCES));
        const std::filesystem::path to = std::filesystem::read_symlink(next, ec);
        if (ec) return {};
        if (to.is_absolute()) at = "/";
        const std::filesystem::path inside = to.relative_path();
        for (auto it = inside.end(); it != inside.begin();) ahead.push_back(*--it);
    }
    return {};
}

}  // namespace

rhombel_core::Result<Destination> destination_of(const std::filesystem::path& given) {
    Destination d;
    d.target = given;
    std::error_code ec;
    if (auto s = judge_folders(d.target.parent_path()); !s) return std::unexpected(s.error());
    for (int hops = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(d.target, ec)); ++hops) {
        if (hops == MOST_LINKS) return rhombel_core::fail_text(os_error(ELOOP));
        if (!may_follow(d.target)) return rhombel_core::fail_text(os_error(EACCES));
        const std::filesystem::path next = std::filesystem::read_symlink(d.target, ec);
        if (ec) return rhombel_core::fail_text(os_error(ec.value()));
        const std::filesystem::path resolved = next.is_absolute() ? next : d.target.parent_path() / next;
        d.through_link = true;
        if (!next.is_absolute() && d.target.native().starts_with("/proc/") && !std::filesystem::exists(resolved, ec))
            break;  // a descriptor's link names no path
        d.target = resolved;
        if (auto s = judge_folders(d.target.parent_path()); !s) return std::unexpected(s.error());
    }
    if (::stat(d.target.c_str(), &d.found) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return rhombel_core::fail_text(os_error(errno));
        d.found = {};
        d.kind = Destination::Kind::Nothing;
        return d;
    }
    const mode_t mode = d.found.st_mode;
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
