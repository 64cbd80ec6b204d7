#pragma once
// The live program's settings file: one JSON object of text values (and "version": 1),
// read one key at a time and rewritten whole on every change. The caller's thread;
// both block for the file access.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rhombel::live {

// The largest settings file read; a larger one reads as absent.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 1u << 20;

// Sets `key` to the text `value` and rewrites the file whole (sorted keys, two spaces
// of indentation, no final line break), keeping every other key. A missing, unreadable
// or malformed file starts from an empty object. A failed write is only said on the
// error stream ("settings {path}: {reason}").
void keep_setting(const std::filesystem::path& path, std::string_view key, std::string_view value);

// The non-empty text value of `key`, or none (no file, malformed, absent, not a text).
[[nodiscard]] std::optional<std::string> setting(const std::filesystem::path& path, std::string_view key);

// The settings file's place: "Ferrowick/<product name>/settings.json" under the
// settings folder, or none when there is no such folder.
[[nodiscard]] std::optional<std::filesystem::path> default_settings_path();

}  // namespace rhombel::live
