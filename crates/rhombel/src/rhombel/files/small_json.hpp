#pragma once
// Small JSON files that keep the user's choices between runs (the live program's settings,
// the video choices): read leniently, and rewritten whole without losing a damaged file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The JSON object `text` holds, or a short reason for a message that it holds none:
// "not UTF-8 text", "a byte-order mark before the JSON", "arrays and objects nested more
// than 64 deep", "not valid JSON at line 3, column 1", "no JSON object". Any thread.
[[nodiscard]] rhombel_core::Result<nlohmann::json> json_object(std::string_view text);

// The object of the regular file at `file` (at most `limit` bytes), or none when there is
// no such file or it holds no object. Any thread; blocks on the file system.
[[nodiscard]] std::optional<nlohmann::json> read_json_object(const std::filesystem::path& file, std::size_t limit);

// What a file held before its rewrite.
struct Prior {
    std::optional<nlohmann::json> object;        // its object; none when there is none to merge with
    std::optional<std::filesystem::path> aside;  // where a damaged file was moved
    std::string damage;                          // why it was moved (json_object's reasons, "larger than 1 MiB")
};

// Readies `file` (at most `limit` bytes) for a rewrite: its object when it holds one; none
// when it is missing (or a folder above it is) or holds nothing but blanks. A regular file
// that holds anything else (damaged by hand or by a crash: not UTF-8, not JSON, too deep,
// too large, not an object) is set aside first (set_aside), so that nothing in it is lost.
// The file is reached as its writer reaches it (destination.hpp: a link is followed where
// the protected-symlinks rule allows, and what a link leads to is read and set aside, the
// link staying), and looked at, read and renamed in the folder reached, never by the path
// again. Fails, and nothing is moved and nothing may be written, when the way to the file
// is refused ("Permission denied": another user's link in a shared sticky folder), the
// file cannot be read (a pipe, a device, no permission: "a pipe, not a regular file") or
// not set aside ("not valid JSON at line 1, column 1; moving it aside failed: Permission
// denied"). Any thread; blocks on the file system.
[[nodiscard]] rhombel_core::Result<Prior> prior_for_rewrite(const std::filesystem::path& file, std::size_t limit);

}  // namespace rhombel
