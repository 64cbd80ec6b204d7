#pragma once
// Opening a file of outside bytes to read it whole: the one rule of every whole-file
// reader, so that no reader waits for ever on a pipe or reads on from an endless device.
#include <cstdint>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel_core {

// What a whole-file reader takes besides a regular file.
enum class Takes : std::uint8_t {
    files,     // a regular file only (a symbolic link is followed)
    anything,  // also a pipe, a device or a socket, read until it ends: a command line's input
};

// A descriptor open for reading (the caller closes it), or the reason it is refused: the
// system's text ("No such file or directory", "Permission denied", "Is a directory"), or,
// with Takes::files, "a pipe, not a regular file" (also "a device, ...", "a socket, ...").
// With Takes::files nothing else is opened at all, so a named pipe without a writer never
// holds the caller up; with Takes::anything the opening waits as opening the path does
// (a named pipe until it has a writer). Any thread; blocks on the file system.
[[nodiscard]] Result<int> open_whole(const std::string& path, Takes takes);

// As open_whole with Takes::files, for `name` in the folder open at `folder` (an O_PATH
// descriptor will do), where a walk has judged the way to it: a symbolic link at `name` is
// not followed ("not a regular file") unless `through_link`, for a link that was judged
// too (a descriptor's link in /proc). Any thread; blocks on the file system.
[[nodiscard]] Result<int> open_whole_at(int folder, const std::string& name, bool through_link = false);

}  // namespace rhombel_core
