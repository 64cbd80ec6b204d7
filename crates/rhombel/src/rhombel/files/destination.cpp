/*
 * Turns the path a user gave into an open folder, a name inside it and the kind of thing found
 * there. destination_of first walks the folders above the last name, then loops on that name: it
 * looks at the entry without following it, and an ordinary link moves the walk on and supplies the
 * next name. The loop ends at an entry that is no link, at a free name, at a descriptor's link or
 * where the way is missing. refusal_of words the kinds that a writer turns down.
 */
#include "rhombel/files/destination.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "rhombel_core/descriptor.hpp"

namespace rhombel {

namespace {

std::string os_error(int code) { return std::generic_category().message(code); }

// Whether the folder open at `fd` is in /proc.
bool in_proc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

rhombel_core::Result<Destination> destination_of(const FileAt& given, bool make_folders) {
    Destination d;
    d.target = given.path;
    auto started =
        given.folder ? rhombel_core::JudgedWalk::start_in(*given.folder) : rhombel_core::JudgedWalk::start(given.path);
    if (!started) return std::unexpected(started.error());
    rhombel_core::JudgedWalk walk = std::move(*started);
    const auto made = make_folders ? std::optional<mode_t>(0777) : std::nullopt;
    if (auto s = walk.through(given.path.parent_path(), made); !s) return std::unexpected(s.error());
    std::string name = given.path.filename().native();
    struct stat st {};
    bool there = false;
    while (walk.missing() == 0) {
        // A path that ends in a slash has an empty filename: "out/" splits into "out" and "", so
        // the folder reached is itself looked at as ".".
        if (name.empty()) name = ".";
        if (::fstatat(walk.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return rhombel_core::fail_text(os_error(errno));
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (auto judged = walk.judge(st); !judged) return std::unexpected(judged.error());
            there = true;
            break;
        }
        // O_PATH with O_NOFOLLOW opens the link itself, so the entry checked here and the one
        // followed below are the same even if the name is replaced meanwhile.
        const rhombel_core::Descriptor link(::openat(walk.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat seen {};
        if (link.get() < 0 || ::fstat(link.get(), &seen) != 0 || !S_ISLNK(seen.st_mode)) continue;  // changed: again
        auto to = walk.follow(link.get());
        if (!to) return std::unexpected(to.error());
        const std::filesystem::path next(*to);
        d.through_link = true;
        if (!next.is_absolute() && in_proc(walk.fd()) &&
            ::fstatat(walk.fd(), next.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            // A descriptor's link names no path: what it opens is what is there.
            d.descriptor_link = true;
            // Without AT_SYMLINK_NOFOLLOW this looks through the link, so `st` now describes the
            // open pipe or file and the kind below is chosen from that.
            if (::fstatat(walk.fd(), name.c_str(), &st, 0) != 0) return rhombel_core::fail_text(os_error(errno));
            if (auto judged = walk.judge(st); !judged) return std::unexpected(judged.error());
            there = true;
            break;
        }
        // A relative link counts from the folder that holds it: "a/b" linking to "../c" gives
        // "a/../c", which is left unnormalised.
        d.target = next.is_absolute() ? next : d.target.parent_path() / next;
        if (next.is_absolute())
            if (auto s = walk.to_root(); !s) return std::unexpected(s.error());
        // No folder is made for where a link points.
        if (auto s = walk.through(next.parent_path()); !s) return std::unexpected(s.error());
        name = next.filename().native();
    }
    // `folder` and `name` stay unset on this way out, and `st` may be unfilled or still describe a
    // link, so it must not be read.
    if (walk.missing() != 0) {
        d.missing = walk.missing();
        return d;
    }
    d.name = std::move(name);
    d.folder = walk.hold();
    // The name is free in a folder that exists: `kind` stays Nothing, with `folder` and `name` set
    // for making the file.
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
