#include "rhombel/files/destination.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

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

}  // namespace

rhombel_core::Result<Destination> destination_of(const std::filesystem::path& given) {
    Destination d;
    d.target = given;
    std::error_code ec;
    for (int hops = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(d.target, ec)); ++hops) {
        if (hops == 40) return rhombel_core::fail_text(os_error(ELOOP));
        if (!may_follow(d.target)) return rhombel_core::fail_text(os_error(EACCES));
        const std::filesystem::path next = std::filesystem::read_symlink(d.target, ec);
        if (ec) return rhombel_core::fail_text(os_error(ec.value()));
        const std::filesystem::path resolved = next.is_absolute() ? next : d.target.parent_path() / next;
        d.through_link = true;
        if (!next.is_absolute() && d.target.native().starts_with("/proc/") && !std::filesystem::exists(resolved, ec))
            break;  // a descriptor's link names no path
        d.target = resolved;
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
