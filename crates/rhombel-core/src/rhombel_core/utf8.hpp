#pragma once
// Checking outside text for well-formed UTF-8, writing a code point as UTF-8, and showing
// outside text (a file name, a path, a key of a preset file, an argument) in a message.
#include <cstddef>
#include <string>
#include <string_view>

namespace rhombel_core {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
[[nodiscard]] bool valid_utf8(std::string_view bytes) noexcept;

// The length (1 to 4) of the well-formed UTF-8 sequence that `bytes` starts with, by the
// same rules; 0 when the bytes there are ill-formed or cut short, or there are none.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view bytes) noexcept;

// Appends the code point's UTF-8 bytes (one to four). The caller keeps surrogates and
// values above U+10FFFF out.
void append_utf8(std::string& out, char32_t c);

// The most characters a message shows of one name; a longer one shows its first
// NAME_HEAD and its last NAME_MOST - NAME_HEAD - 1 around an ellipsis (U+2026).
inline constexpr std::size_t NAME_MOST = 400;
inline constexpr std::size_t NAME_HEAD = 300;

// The one form in which every message shows a name from outside: well-formed UTF-8 on one
// line that cannot drive a terminal or forge a line of the program's own. Ill-formed bytes
// become U+FFFD; line breaks and tabs are "\n", "\r" and "\t"; every other control
// character (U+0000 to U+001F, DEL, U+0080 to U+009F), the line and paragraph separators
// and the marks, embeddings, overrides and isolates of text direction (U+202E and its kin)
// are "\u{1b}", "\u{202e}"; a name longer than NAME_MOST characters is cut as above. The
// rest stays as it is. Any thread; allocates.
[[nodiscard]] std::string one_line(std::string_view text);

// The same escapes without the cut: the one filter every text the window draws passes
// through. Its output holds nothing it would escape, so it leaves escaped text (its own
// or one_line's) as it is. Any thread; allocates.
[[nodiscard]] std::string escaped_line(std::string_view text);
// Whether escaped_line changes the text: an ill-formed byte, or a character it escapes.
// Any thread; allocates nothing.
[[nodiscard]] bool escapes_any(std::string_view text) noexcept;

// The same name in double quotes, as a message quotes what a user typed: quotes and
// backslashes escaped too ("\"", "\\"), and NUL as "\0". Any thread; allocates.
[[nodiscard]] std::string quoted_line(std::string_view text);

}  // namespace rhombel_core
