#pragma once
// The temporaries of runs that ended without removing them (killed with SIGKILL, or the
// machine went down), found by their names, which carry the id of the process that wrote
// them. A render, a part render or a video clears its output folder of them as it starts.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace rhombel {

// The process id in the name of one of this program's temporaries, or none for any other
// name: "<file>.<pid>.<n>.part" (a file being replaced whole), "<video>.mp4.<pid>-<n>.part"
// and ".part2" (a video being made) and "<file>.<pid>.<n>.sound" (a render being kept),
// <file> and <video> not empty, <pid> and <n> decimal digits, <pid> from 1 up. Allocates
// nothing.
[[nodiscard]] std::optional<pid_t> temporary_writer(std::string_view name) noexcept;

// Removes from `folder` the temporaries of runs that are gone: regular files (a link is
// never followed, nor removed) that belong to this user, whose names temporary_writer
// knows, whose process no longer exists and that no process holds a lock on. A process id
// that exists again, in any process, keeps its file: it may be the run that is writing it.
// Anything that cannot be listed, read or removed is passed over. Returns how many files
// were removed. Any thread; blocks on the file system while it lists the folder.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder) noexcept;

}  // namespace rhombel
