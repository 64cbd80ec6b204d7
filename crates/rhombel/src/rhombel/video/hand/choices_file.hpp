#pragma once
// The file that keeps the Make video box's choices between runs ("video.json" in the
// maker's settings folder): a lenient reader, a merging writer, and the memory per picture.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "rhombel/video/hand/request.hpp"

namespace rhombel::video::hand {

// The largest choices file read; a larger one reads as the defaults and is set aside on
// the next keep.
inline constexpr std::size_t MAX_CHOICES_BYTES = 4u << 20;

// The settings folder, then "Ferrowick", then "video.json"; none when the desktop names no
// settings folder.
[[nodiscard]] std::optional<std::filesystem::path> choices_file();

// The choices a top-level JSON object holds: every value that reads, the default for every
// one that does not, and every per-picture entry that reads. Never fails.
[[nodiscard]] Choices read_choices(const nlohmann::json& top);

// The choices as the file's JSON object (the ten members of the file). Throws
// nlohmann::json::exception when a text is not valid UTF-8 (on dumping).
[[nodiscard]] nlohmann::json choices_json(const Choices& choices);

// The file's text: two-space pretty form, members sorted by name, no final newline. Throws
// nlohmann::json::exception when a text is not valid UTF-8.
[[nodiscard]] std::string choices_text(const nlohmann::json& object);

// What the file at `file` should become when `choices` are kept: the choices merged with
// the object the old text holds (`old`, none for a missing file). None when nothing may be
// written (a picture path that is not valid UTF-8).
[[nodiscard]] std::optional<std::string> merged_text(const Choices& choices, const std::optional<std::string>& old);

// Writes the choices into `file` whole, merged with what it holds. A file that cannot be
// read as a JSON object (not UTF-8, not JSON, another JSON value, nested beyond 64 levels,
// larger than MAX_CHOICES_BYTES) is first renamed to "video.json.unreadable" (or "...-2",
// "-3": the first free name) so nothing kept is lost; something there that cannot be read
// at all (a pipe, no permission) is left as it is and nothing is written. Returns what the
// user should hear of it (where a damaged file went, or why the choices are not kept),
// empty otherwise; a failed write is silent.
[[nodiscard]] std::string keep_choices(const Choices& choices, const std::filesystem::path& file);
// Into `choices_file`, when there is one.
[[nodiscard]] std::string keep_choices(const Choices& choices);

// Remembers the note colour and positions for the chosen picture (when there is a picture
// and a note colour) and marks that picture touched.
void keep_for_picture(Choices& choices);

// Takes back the note colour and positions remembered for the chosen picture, or clears them.
void bring_back(Choices& choices);

// The choices for the Make video box: the file's (defaults when it cannot be read), the
// positions remembered for their picture, and the picture dropped when it no longer passes
// the backdrop checks (its reason into `refused`, when given). The note colour read from
// the file stays as it was.
[[nodiscard]] Choices load_choices(const std::optional<std::filesystem::path>& file,
                                   std::optional<std::string>* refused = nullptr);

// A path's text for the memory's key: invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string picture_key(const std::string& path);

}  // namespace rhombel::video::hand
