#pragma once
// The user's own presets: the files in the home folder's "presets", and the safe file
// name a typed preset name is saved under. Stateless; any thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel/files/destination.hpp"

namespace rhombel::live {

// The names of the "*.json" entries (lower-case extension exactly) in the presets folder
// open at `presets`, sorted; an unreadable folder gives none. Blocks on the file system.
[[nodiscard]] std::vector<std::string> preset_names(const OpenFolder& presets);

// The "*.json" entries of home/presets, walked to by the writers' rule (destination.hpp),
// sorted by path; an unreadable, missing or refused folder gives none.
[[nodiscard]] std::vector<std::filesystem::path> preset_files(const std::filesystem::path& home);

// The file stem a preset name is saved under, and so the name it is listed under:
// control characters and \ / : * ? " < > | dropped, final dots and blanks and leading
// dots cut, white space trimmed; a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 in
// any case) gets " preset" after it. May be empty.
[[nodiscard]] std::string preset_file_name(std::string_view name);

// The text with Unicode's full lower-case mapping (ill-formed UTF-8 becomes U+FFFD).
[[nodiscard]] std::string lower_text(std::string_view text);

// The number of characters (code points) of a text.
[[nodiscard]] std::size_t char_count(std::string_view text);

// Whether some character of the text is a letter or a digit (Unicode).
[[nodiscard]] bool has_letter_or_digit(std::string_view text);

// The text trimmed of Unicode white space at both ends.
[[nodiscard]] std::string trim_white(std::string_view text);

}  // namespace rhombel::live
