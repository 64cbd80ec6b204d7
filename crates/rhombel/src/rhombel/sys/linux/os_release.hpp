#pragma once
// The system's name and version: /etc/os-release and the kernel's release from uname.
#include <filesystem>
#include <optional>
#include <string>

namespace rhombel::sys::linux {

// The value of `key` in an os-release file (KEY=value lines, the value optionally in
// double or single quotes, backslash escapes inside double quotes); none when the file
// cannot be read or has no such key. Any thread.
[[nodiscard]] std::optional<std::string> os_release_value(const std::filesystem::path& file, const std::string& key);

// The running kernel's release (uname's release field), e.g. "6.1.0-18-amd64"; empty
// when it cannot be read.
[[nodiscard]] std::string kernel_release();

}  // namespace rhombel::sys::linux
