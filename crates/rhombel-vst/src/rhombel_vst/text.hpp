#pragma once
// Text into and out of the host's fixed fields. Any thread; the conversions allocate.
#include <cstddef>
#include <string>
#include <string_view>

namespace rhombel_vst {

// Copies `text` into a single-byte field of `size` bytes, cut to size - 1 and
// NUL-terminated (the rest of the field is left as it was).
void put_text(char* field, std::size_t size, std::string_view text) noexcept;

// Copies UTF-8 `text` into a UTF-16 field of `size` units, cut to size - 1 units and
// NUL-terminated; a character above U+FFFF becomes a surrogate pair (never split).
void put_text(char16_t* field, std::size_t size, std::string_view text) noexcept;

// UTF-16 up to its first NUL or `most` units, as UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf8_of(const char16_t* text, std::size_t most);

}  // namespace rhombel_vst
