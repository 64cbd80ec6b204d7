#pragma once
// Replacing a file whole, so that a reader never sees it half written.
#include <filesystem>
#include <functional>
#include <string_view>

#include "rhombel/files/guarded_temporary.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// Replaces the file at `target` with `bytes`: creates the missing folders above it, writes
// the bytes to a new sibling temporary file "<target>.<process id>.<n>.part" (n counts the
// process's writes, so two writers in one process never share a temporary), flushes it to
// the disk and renames it over the target. On every failure the target keeps its old
// contents and the temporary is removed; the error is the operating system's text of the
// step that failed ("Permission denied"), for the caller to put in context. A symbolic
// link is followed (the file it names is replaced, the link stays) only where the kernel's
// protected-symlinks rule would follow it: a link in a sticky folder that everyone may
// write must belong to the caller or to the folder's owner ("Permission denied"
// otherwise); no folder is made for where a link points. A replaced file keeps its
// permissions, and its owner and group where the caller may give them; a file that may
// not be written is refused ("Permission denied"); a device or named pipe at `target` is
// written into, never replaced.
// Any thread; blocks on the disk. When several writers replace the same target, the last
// rename wins.
[[nodiscard]] rhombel_core::Status write_whole(const std::filesystem::path& target, std::string_view bytes);

// As write_whole, but in a folder that must exist already: a missing one fails as opening
// the file would ("No such file or directory"), a parent that is no folder with "Not a
// directory". Any thread; blocks on the disk.
[[nodiscard]] rhombel_core::Status write_file(const std::filesystem::path& path, std::string_view bytes);

// As write_file, but `fill` writes the contents itself into the open descriptor it is given:
// the new temporary (a plain file open for reading and writing, which it may seek in), or
// what is at `path` when that is a device or a named pipe (open for writing only, perhaps
// not seekable). A failure of `fill` is returned as it is, and the target keeps its old
// contents. Any thread; blocks on the disk.
[[nodiscard]] rhombel_core::Status write_file_by(const std::filesystem::path& path,
                                                 const std::function<rhombel_core::Status(int fd)>& fill);

// Writes every byte of `bytes` to `fd`, again after an interruption. Returns 0, or the
// errno of the failed write.
[[nodiscard]] int write_all(int fd, std::string_view bytes);

}  // namespace rhombel
