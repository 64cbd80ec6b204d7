#pragma once
// Reading a whole file of outside bytes with a bound on its size.
#include <cstddef>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The file's bytes, or the system's reason ("No such file or directory", "Is a
// directory"), or "the file is larger than {} MiB" past `limit` bytes (never read
// beyond). Blocks on the file system; any thread.
[[nodiscard]] rhombel_core::Result<std::string> read_whole(const std::string& path, std::size_t limit);

}  // namespace rhombel
