#pragma once
// Moving a damaged file out of the way before its place is written anew.
#include <filesystem>

#include "rhombel_core/result.hpp"

namespace rhombel {

// Renames `file` beside itself to "<file>.unreadable", or "<file>.unreadable-2", "-3" ...
// up to "-999": the first name that nothing holds (an existing file is never replaced).
// Returns the new path, or the system's text ("Permission denied"). Any thread; blocks on
// the file system.
[[nodiscard]] rhombel_core::Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

}  // namespace rhombel
