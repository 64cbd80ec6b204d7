#pragma once
// Moving a file to a name that nothing holds, in folders a walk has reached and holds open:
// a file already there is never replaced.
#include <functional>
#include <string>

#include "rhombel/files/destination.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// How many names move_new tries at the most.
inline constexpr int MOST_NEW_NAMES = 999;

// Moves `name` in the folder open at `from` into the folder open at `to`, under the first of
// name_for(1), name_for(2) ... name_for(999) that nothing holds there. Never over anything:
// where the file system cannot rename without replacing, a name is looked at just before
// the rename, and taken only when nothing holds it. Returns the name taken, or the system's
// text ("Permission denied"; "File exists" when all 999 are taken). Any thread; blocks on
// the file system.
[[nodiscard]] rhombel_core::Result<std::string> move_new(const OpenFolder& from, const std::string& name,
                                                         const OpenFolder& to,
                                                         const std::function<std::string(int n)>& name_for);

}  // namespace rhombel
