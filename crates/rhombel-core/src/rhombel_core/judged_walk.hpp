#pragma once
// The one walk that reaches a folder named by a path from outside (an option, the
// environment, a setting): one part at a time, every symbolic link judged as it is met,
// and the folder reached held open, so that whatever is done there afterwards (a file
// made, opened, renamed or removed, a mode changed) is done relative to that folder and
// never by the path again: a link swapped in on the way once the walk has passed is not
// followed.
//
// A link is followed only where the kernel's protected-symlinks rule would follow it: a
// link in a sticky folder that everyone may write is followed only when it belongs to
// the caller or to the folder's owner ("Permission denied" otherwise), and at most 40
// links are followed in one walk ("Too many levels of symbolic links"). Beyond that, a
// link of another account than the caller and root leads only to that account's own:
// once the walk has followed one, everything it reaches afterwards (each folder, each
// link, the root a link's absolute text starts from, the file at the end) must belong to
// that account, and the walk makes no folder there ("Permission denied" otherwise). The
// caller's own links and root's are followed as they stand.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rhombel_core/descriptor.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core {

// A folder reached by a judged walk, held open (O_PATH): it stays the folder it was
// whatever is renamed on the way to it afterwards. Owns its descriptor.
class OpenFolder {
public:
    // `lender`: the account whose link the walk that reached the folder followed (see
    // JudgedWalk::lender), which a walk started in it keeps to.
    explicit OpenFolder(int fd, std::optional<uid_t> lender = std::nullopt) noexcept : fd_(fd), lender_(lender) {}
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] std::optional<uid_t> lender() const noexcept { return lender_; }

    // The names in the folder, "." and ".." left out, in the order the system lists them;
    // the system's text when it cannot be listed. Any thread; blocks on the file system.
    [[nodiscard]] Result<std::vector<std::string>> names() const;

private:
    Descriptor fd_;
    std::optional<uid_t> lender_;
};

// A walk in progress: the folder it has reached, the links it has followed. Movable; owns
// the descriptor of the folder it is at.
class JudgedWalk {
public:
    // A walk of `path`: from the root when it is absolute, else from the working folder. A
    // path the kernel would not take whole is refused as it would refuse it ("File name
    // too long").
    [[nodiscard]] static Result<JudgedWalk> start(const std::filesystem::path& path);
    // A walk from the folder open at `folder`, which may go afterwards, under the same rule
    // as the walk that reached it (the account whose link it followed included).
    [[nodiscard]] static Result<JudgedWalk> start_in(const OpenFolder& folder);

    // Goes through the parts of `folders` below its root, each a folder, following the
    // links met where the rule allows. A missing part is made with `make` (less the umask)
    // when given; otherwise the walk stops where it is and missing() says why (ENOENT, or
    // ENOTDIR for a part that is no folder). The system's text on any other failure. Any
    // thread; blocks on the file system.
    [[nodiscard]] Status through(const std::filesystem::path& folders, std::optional<mode_t> make = std::nullopt);

    // The text of the link open (O_PATH | O_NOFOLLOW) at `link`, a name in the folder the
    // walk is at, once it is judged by the rule and counted; the rule's refusal otherwise.
    [[nodiscard]] Result<std::string> follow(int link);

    // Goes back to the root, for a link whose text is absolute; refused after another
    // account's link, the root being root's.
    [[nodiscard]] Status to_root();

    // Whether the walk may reach what `found` describes, found in the folder it is at (the
    // file at the end of a path): anything, but after a link of another account only that
    // account's ("Permission denied" otherwise).
    [[nodiscard]] Status judge(const struct stat& found) const;

    // The folder the walk is at (O_PATH), valid while the walk lives.
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    // ENOENT or ENOTDIR once through() met a part that is missing or no folder; 0 before.
    [[nodiscard]] int missing() const noexcept { return missing_; }
    // The account whose link the walk followed, when that is neither the caller nor root:
    // everything reached since belongs to it. None while only the caller's and root's
    // links were followed.
    [[nodiscard]] std::optional<uid_t> lender() const noexcept { return lender_; }
    // The folder reached, held open; the walk holds nothing afterwards.
    [[nodiscard]] std::shared_ptr<const OpenFolder> hold();

private:
    JudgedWalk(int fd, std::optional<uid_t> lender) noexcept : fd_(fd), lender_(lender) {}

    // judge() for what is open at `fd`.
    [[nodiscard]] Status judge_open(int fd) const;

    Descriptor fd_;
    int links_ = 0;
    int missing_ = 0;
    std::optional<uid_t> lender_;
};

// The folder `folder` names (the working folder when empty), walked by the rule above and
// held open; with `make_folders`, made with its parents where missing (0777 less the
// umask). The system's text when a part is missing ("No such file or directory"), no
// folder ("Not a directory") or refused. Any thread; blocks on the file system.
[[nodiscard]] Result<std::shared_ptr<const OpenFolder>> open_folder(const std::filesystem::path& folder,
                                                                    bool make_folders = false);
// The same for `below` walked from the folder open at `from`.
[[nodiscard]] Result<std::shared_ptr<const OpenFolder>> open_folder(const OpenFolder& from,
                                                                    const std::filesystem::path& below,
                                                                    bool make_folders = false);

}  // namespace rhombel_core
