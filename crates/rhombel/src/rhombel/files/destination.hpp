#pragma once
// What a path that a user gave for a file to write names, by the one rule that every
// writer of such a path follows (write_whole.hpp writes by it): a device or a named pipe
// is written into, never replaced; a symbolic link is followed and the file it names is
// written whole; a file that is replaced keeps its permissions; and nothing is renamed
// over what is not a regular file (a folder, a socket).
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "rhombel_core/result.hpp"

namespace rhombel {

struct Destination {
    enum class Kind : std::uint8_t {
        Nothing,  // nothing there yet: a new file is made
        File,     // a regular file, replaced whole
        Stream,   // a device or a named pipe, written into
        Folder,   // refused: "Is a directory"
        Other,    // a socket or the like, refused: "not a regular file"
    };
    Kind kind = Kind::Nothing;
    std::filesystem::path target;  // the path given, or the one its links lead to
    bool through_link = false;     // the path given is a link
    struct stat found {};          // what is at `target` (links followed), when anything is
};

// Where `given` leads. Links are followed one at a time, each only where the kernel's
// protected-symlinks rule would follow it (a link in a sticky folder that everyone may
// write is followed only when it belongs to the caller or to the folder's owner:
// "Permission denied" otherwise), whether it names the file or a folder on the way to it,
// at most 40 in a row ("Too many levels of symbolic links"); a
// descriptor's link in /proc that names no path (a pipe's "pipe:[n]") ends the walk. The
// error is the system's text. Any thread; looks at the file system, changes nothing.
[[nodiscard]] rhombel_core::Result<Destination> destination_of(const std::filesystem::path& given);

// The one-line reason a writer refuses a destination of kind Folder or Other; empty for
// the kinds that are written. Any thread.
[[nodiscard]] std::string refusal_of(Destination::Kind kind);

}  // namespace rhombel
