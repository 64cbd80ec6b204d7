#pragma once
// Moving a damaged file out of the way before its place is written anew.
#include <string>

#include "rhombel/files/destination.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// Renames `name` in the folder open at `folder` beside itself to "<name>.unreadable", or
// "<name>.unreadable-2", "-3" ... up to "-999": the first name that nothing holds (an
// existing file is never replaced; move_new.hpp). Returns the new name, or the system's
// text ("Permission denied"). Any thread; blocks on the file system.
[[nodiscard]] rhombel_core::Result<std::string> set_aside(const OpenFolder& folder, const std::string& name);

}  // namespace rhombel
