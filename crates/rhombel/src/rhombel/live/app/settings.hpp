#pragma once
// The live program's settings file: one JSON object of text values (and "version": 1),
// read one key at a time and rewritten whole on every change. The caller's thread;
// both block for the file access.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rhombel::live {

// The largest settings file read; a larger one reads as absent and is set aside on the
// next write.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 1u << 20;

// Sets `key` to the text `value` and rewrites the file whole (sorted keys, two spaces
// of indentation, no final line break), keeping every other key. A missing file, or one
// of nothing but blanks, starts from an empty object. A file that holds anything but a
// JSON object (a trailing comma, a byte-order mark, a byte that is not UTF-8, more than
// MAX_SETTINGS_BYTES, nesting beyond 64 levels) is first moved aside to
// "settings.json.unreadable" (or "-2", "-3" ...) and the new file starts from an empty
// object. Something that cannot be read at that path (a pipe, a device, no permission) is
// left as it is and nothing is written. Returns what the user should hear: where a
// damaged file went, or why the settings are not kept; empty otherwise. A failed write is
// only said on the error stream ("settings {path}: {reason}").
[[nodiscard]] std::string keep_setting(const std::filesystem::path& path, std::string_view key, std::string_view value);

// The non-empty text value of `key`, or none (no file, not a regular file, malformed,
// absent, not a text). Never waits on a pipe.
[[nodiscard]] std::optional<std::string> setting(const std::filesystem::path& path, std::string_view key);

// The file's text after `key` is set to `value` in `object` (an empty object when none):
// "version" made a whole number of at least 1, members sorted, two spaces of indentation.
// Any thread.
[[nodiscard]] std::string settings_text(std::optional<nlohmann::json> object, std::string_view key,
                                        std::string_view value);

// The settings file's place: "Ferrowick/<product name>/settings.json" under the
// settings folder, or none when there is no such folder.
[[nodiscard]] std::optional<std::filesystem::path> default_settings_path();

}  // namespace rhombel::live
