#include "rhombel_core/selections/plain.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace rhombel_core::selections {
namespace {

// The full lower-case mapping of one code point, appended as UTF-8.
void append_lower(std::string& out, UChar32 c) {
    char in[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(in, n, U8_MAX_LENGTH, c, error);
    if (error) return;
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) return;
    char lower[64];
    const int32_t len = ucasemap_utf8ToLower(map, lower, sizeof lower, in, n, &status);
    ucasemap_close(map);
    if (U_SUCCESS(status)) out.append(lower, static_cast<std::size_t>(len));
}

// Alphabetic or numeric in the Unicode sense.
bool letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t t = u_charType(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace

std::string plain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) continue;
        if (c < 0x80) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
                out.push_back(static_cast<char>(c));
            else if (c >= 'A' && c <= 'Z')
                out.push_back(static_cast<char>(c - 'A' + 'a'));
            continue;
        }
        if (letter_or_digit(c)) append_lower(out, c);
    }
    return out;
}

}  // namespace rhombel_core::selections
