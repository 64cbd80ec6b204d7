#pragma once
// Reading a whole file of outside bytes with a bound on its size.
#include <cstddef>
#include <string>
#include <string_view>

#include "rhombel_core/open_whole.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// The file's bytes, or the system's reason ("No such file or directory", "Is a
// directory"), or "a pipe, not a regular file" (a device, a socket: rhombel_core::open_whole)
// unless `takes` is Takes::anything, or "the file is larger than {} MiB" past `limit`
// bytes (never read beyond). When the first bytes differ from `starts_with`, reading stops
// there and those bytes are the result, for the caller's reader to refuse: an endless
// device or pipe of something else is not read on. Blocks on the file system; any thread.
[[nodiscard]] rhombel_core::Result<std::string> read_whole(const std::string& path, std::size_t limit,
                                                           std::string_view starts_with = {},
                                                           rhombel_core::Takes takes = rhombel_core::Takes::files);

// As read_whole of a regular file, for `name` in the folder open at `folder`, opened by
// rhombel_core::open_whole_at (a link there is not followed unless `through_link`). Blocks
// on the file system; any thread.
[[nodiscard]] rhombel_core::Result<std::string> read_whole_at(int folder, const std::string& name, std::size_t limit,
                                                              bool through_link = false);

}  // namespace rhombel
