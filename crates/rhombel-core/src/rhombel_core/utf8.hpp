#pragma once
// Checking outside text for well-formed UTF-8, writing a code point as UTF-8, and showing
// outside text in a one-line message.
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

// The text as a one-line message shows what it was given: line breaks, tabs and other
// control characters escaped ("\n", "\r", "\t", others as "\u{1b}"), the rest as it is.
[[nodiscard]] std::string one_line(std::string_view text);

}  // namespace rhombel_core
