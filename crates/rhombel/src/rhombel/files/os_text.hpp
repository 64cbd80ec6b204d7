#pragma once
// Text that comes from the operating system (arguments, paths) as the command-line
// tool shows it: shown with replacement characters, or quoted for messages (checked by
// rhombel_core::valid_utf8).
#include <string>
#include <string_view>

namespace rhombel {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string display_text(std::string_view bytes);

// The text in double quotes with quotes, backslashes and control characters escaped
// ("\"", "\\", "\n", "\t", "\r", "\0", others as "\u{1b}"), as messages quote what a
// user typed.
[[nodiscard]] std::string quoted_text(std::string_view text);

}  // namespace rhombel
