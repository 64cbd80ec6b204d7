#pragma once
// Whether a path lies on a network file system (the stand-in for asking Windows for the
// type of a path's drive).
#include <string>

namespace rhombel::sys::linux {

// True when the file system holding `path` (or, when the path does not exist, the nearest
// existing folder above it) is NFS, SMB/CIFS, AFS, Coda, NCP or 9P. False when it cannot
// be told. Blocks on the file system; any thread.
[[nodiscard]] bool on_network(const std::string& path) noexcept;

}  // namespace rhombel::sys::linux
