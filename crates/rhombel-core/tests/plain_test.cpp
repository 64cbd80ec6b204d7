#include "rhombel_core/selections/plain.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Plain, KeepsLettersAndDigitsLowerCased) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Open Skies", "openskies"},
        {"open-skies", "openskies"},
        {"LATE SET", "lateset"},
        {"Player Perspective!", "playerperspective"},
        {"Café Nº 5 €", "cafénº5"},  // the ordinal is a letter, the euro sign is not
        {"STRASSE", "strasse"},
        {"İ", "i\xcc\x87"},  // full lower-case mapping: two code points
        {"Ⅻ", "ⅻ"},          // a letter number
        {"²", "²"},          // an other number
        {"  ", ""},
        {"\xff\xfe"
         "ab",
         "ab"},  // invalid bytes dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(rhombel_core::selections::plain(c.in), c.out);
    }
}

}  // namespace
