#pragma once
// Text that comes from the operating system (arguments, paths) as the command-line
// tool shows it: checked, shown with replacement characters, or quoted for messages.
#include <string>
#include <string_view>

namespace rhombel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
[[nodiscard]] bool is_valid_text(std::string_view bytes) noexcept;

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string display_text(std::string_view bytes);

// The text in double quotes with quotes, backslashes and control characters escaped
// ("\"", "\\", "\n", "\t", "\r", "\0", others as "\u{1b}"), as messages quote what a
// user typed.
[[nodiscard]] std::string quoted_text(std::string_view text);

}  // namespace rhombel
