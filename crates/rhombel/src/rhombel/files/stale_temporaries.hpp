#pragma once
// The names this program gives a file while it is being written, where it has to name it
// at all (temporary.hpp), and the sweep of those that runs killed on the way left behind.
// The names are hidden and carry the machine's boot id, the writer's process id and the
// time that process started, a form that no user's file has, so that the sweep removes
// only what it can prove to be a temporary of a run that is gone.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rhombel/files/destination.hpp"

namespace rhombel {

// The writer a temporary's name names: the boot it ran in (32 lowercase hexadecimal
// digits, all "0" where the boot id cannot be read), its process id (1 up) and its start
// time (the kernel's clock ticks since boot, 0 where it cannot be read).
struct TemporaryWriter {
    std::string boot;
    pid_t pid = 0;
    std::uint64_t start = 0;
    friend bool operator==(const TemporaryWriter&, const TemporaryWriter&) = default;
};

// This process as a writer of temporaries. Any thread; reads /proc the first time (and
// again in a forked child).
[[nodiscard]] TemporaryWriter this_writer();

// A new name for a temporary of this process: ".rhombel-tmp-{boot}-{pid}-{start}-{n}",
// n counting the names this process has made, so that no two of its writers share one.
// Any thread.
[[nodiscard]] std::string new_temporary_name();

// The writer named by `name` when it has exactly the form new_temporary_name makes,
// none for every other name. Allocates only the boot id's text.
[[nodiscard]] std::optional<TemporaryWriter> temporary_writer(std::string_view name);

// Whether the writer is gone: it ran in an earlier boot, or no process has its id now, or
// the process that has it started at another time. A process that cannot be looked at
// counts as the writer. Any thread.
[[nodiscard]] bool writer_gone(const TemporaryWriter& writer);

// Removes from `folder` the temporaries of writers that are gone: regular files (a link
// is never followed, nor removed) of this user whose names temporary_writer knows, whose
// writer is gone (writer_gone) and that no process holds a lock on (a writer in another
// process id space locks its temporary while it lives). Nothing else is touched, whatever
// its name. Anything that cannot be listed, read or removed is passed over. Returns how
// many files were removed. Any thread; blocks on the file system while it lists the folder.
std::size_t remove_stale_temporaries(const OpenFolder& folder) noexcept;
// As above, in `folder` (the working folder when empty) as open_folder walks it: nothing
// where that walk refuses it.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder) noexcept;

}  // namespace rhombel
