#pragma once
// Reading a whole file of outside bytes with a bound on its size.
#include <cstddef>
#include <string>
#include <string_view>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The file's bytes, or the system's reason ("No such file or directory", "Is a
// directory"), or "the file is larger than {} MiB" past `limit` bytes (never read
// beyond). When the first bytes differ from `starts_with`, reading stops there and those
// bytes are the result, for the caller's reader to refuse: an endless device or pipe of
// something else is not read on. Blocks on the file system; any thread.
[[nodiscard]] rhombel_core::Result<std::string> read_whole(const std::string& path, std::size_t limit,
                                                           std::string_view starts_with = {});

}  // namespace rhombel
