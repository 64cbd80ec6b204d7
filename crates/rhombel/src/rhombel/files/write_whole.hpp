#pragma once
// Replacing a file whole, so that a reader never sees it half written. Every writer here
// takes its file as a FileAt (destination.hpp): a path, or a name in a folder a walk has
// already reached.
#include <filesystem>
#include <functional>
#include <string_view>

#include "rhombel/files/destination.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// Replaces the file at `target` with `bytes`, by the rule of destination.hpp: creates the
// missing folders above it, writes the bytes to a new file without a name in the folder
// that holds the target (temporary.hpp), flushes it to the disk and puts it in the
// target's place in one rename. On every failure the target keeps its old contents and
// nothing is left behind; the error is the operating system's text of the step that
// failed ("Permission denied"), for the caller to put in context. A symbolic link is
// followed (the file it names is replaced, the link stays) where the protected-symlinks
// rule allows (destination_of); no folder is made for where a link points. A replaced
// file keeps its permissions, and its owner and group where the caller may give them; a
// file that may not be written is refused ("Permission denied"); a device or named pipe
// at `target` is written into, never replaced; a folder ("Is a directory") or a socket
// ("not a regular file") is refused, also when one took the target's place while the
// file was written.
// Any thread; blocks on the disk. When several writers replace the same target, the last
// rename wins.
[[nodiscard]] rhombel_core::Status write_whole(const FileAt& target, std::string_view bytes);

// As write_whole, but in a folder that must exist already: a missing one fails as opening
// the file would ("No such file or directory"), a parent that is no folder with "Not a
// directory". Any thread; blocks on the disk.
[[nodiscard]] rhombel_core::Status write_file(const FileAt& path, std::string_view bytes);

// As write_file, but `fill` writes the contents itself into the open descriptor it is given:
// the new temporary (a plain file open for reading and writing, which it may seek in), or
// what is at `path` when that is a device or a named pipe (open for writing only, perhaps
// not seekable). A failure of `fill` is returned as it is, and the target keeps its old
// contents. Any thread; blocks on the disk.
[[nodiscard]] rhombel_core::Status write_file_by(const FileAt& path,
                                                 const std::function<rhombel_core::Status(int fd)>& fill);

// Adds `bytes` at the end of the file at `path` by the rule of destination.hpp, making it
// (mode 0666 less the umask) where nothing is there yet, in a folder that must exist: a
// link is followed where the protected-symlinks rule allows, a device or a named pipe is
// written into (a pipe that nobody reads is refused at once, "No such device or address",
// never waited on), a folder ("Is a directory") or a socket ("not a regular file") is
// refused. The system's text on failure. Any thread; blocks on the disk.
[[nodiscard]] rhombel_core::Status append_file(const FileAt& path, std::string_view bytes);

// Opens the file at `path` by the rule of destination.hpp for writing from its start, for a
// file that is written as it grows and must be there while it is (the player's tap): a
// regular file is cut to nothing, one is made (0666 less the umask) where nothing is there,
// a device or a named pipe is opened as it is (opening a pipe waits for its reader); a
// link is followed where the protected-symlinks rule allows, a folder ("Is a directory")
// or a socket ("not a regular file") is refused. The descriptor, which the caller closes,
// or the system's text. Any thread; blocks on the file system.
[[nodiscard]] rhombel_core::Result<int> open_in_place(const FileAt& path);

// Writes every byte of `bytes` to `fd`, again after an interruption. Returns 0, or the
// errno of the failed write.
[[nodiscard]] int write_all(int fd, std::string_view bytes);

}  // namespace rhombel
