#pragma once
// A file being written that nobody sees until it is whole: made without a name in the
// folder that is to hold it (O_TMPFILE), so that a run killed on the way leaves nothing,
// and given its name only at the end. Where the file system makes no nameless files, it
// has a name of the temporaries' own form (stale_temporaries.hpp), which the sweep of a
// later run removes once its writer is gone.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/guarded_temporary.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// Test hook: every temporary made from now on is named, as where the file system refuses
// nameless files.
inline std::atomic<bool> TEMPORARIES_NAMED{false};

class Temporary {
public:
    // A new empty file in the folder open at `folder`, open for reading and writing, of mode
    // `mode` less the umask; the system's text when it cannot be made ("Permission
    // denied"). Everything it does afterwards is relative to that folder, which it keeps
    // open. A named one is locked while it is open and named to the signal handler
    // (guard_temporaries). Any thread; blocks on the file system.
    [[nodiscard]] static rhombel_core::Result<Temporary> make(std::shared_ptr<const OpenFolder> folder,
                                                              mode_t mode = 0666);
    // As make above, in `folder` (the working folder when empty) as open_folder walks it.
    [[nodiscard]] static rhombel_core::Result<Temporary> make(const std::filesystem::path& folder, mode_t mode = 0666);

    Temporary(Temporary&& other) noexcept;
    Temporary& operator=(Temporary&&) = delete;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    // Closes the file; one that was not put anywhere is gone with it.
    ~Temporary();

    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] bool named() const noexcept { return !name_.empty(); }
    // A path that opens this same file, for a library that opens files only by path:
    // "/proc/self/fd/{fd}", valid while this lives. Where /proc cannot be reached, the
    // system's text ("No such file or directory"): a path through the folders would be
    // walked again by whoever opens it, past the judgement of the walk that reached them.
    [[nodiscard]] rhombel_core::Result<std::filesystem::path> path() const;

    // Gives the file the name `name` in its folder, never in place of anything there: 0, or
    // the errno of the failure (EEXIST when the name is taken, and the file then stays as
    // it was). Once named, the file stays when this goes. Any thread.
    [[nodiscard]] int link_as(const std::string& name);

    // Puts the file at `name` in its folder in place of what is there, in one rename: a
    // reader sees the old file or the new one, never a part. Through a fresh name of the
    // temporaries' own form when the file has no name yet. 0, or the errno of the failure,
    // the target then as it was. Any thread.
    [[nodiscard]] int replace(const std::string& name);

private:
    Temporary(int fd, std::shared_ptr<const OpenFolder> folder, std::string name);

    int fd_ = -1;
    std::shared_ptr<const OpenFolder> folder_;
    std::string name_;  // in folder_; empty while the file has no name
    std::unique_ptr<GuardedTemporary> guard_;
    bool placed_ = false;  // linked or renamed to where it belongs
};

}  // namespace rhombel
