#pragma once
// Text as characters: UTF-8 bytes to Unicode scalar values and back, with U+FFFD for what
// is not well-formed, and the Unicode White_Space property.
#include <string>
#include <string_view>

namespace rhombel::video::text {

// The characters of UTF-8 bytes; each ill-formed sequence (overlong, surrogate, beyond
// U+10FFFF, cut short, stray continuation byte) becomes one U+FFFD. Allocates.
[[nodiscard]] std::u32string chars_of(std::string_view bytes);

// The UTF-8 bytes of characters (each a Unicode scalar value). Allocates.
[[nodiscard]] std::string utf8_of(std::u32string_view chars);

// Bytes as valid UTF-8 text: what cannot be read becomes U+FFFD.
[[nodiscard]] std::string lossy_text(std::string_view bytes);

// True for the characters of the Unicode White_Space property (tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
[[nodiscard]] bool white_space(char32_t c) noexcept;

}  // namespace rhombel::video::text
