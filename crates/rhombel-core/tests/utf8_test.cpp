#include <string>

#include <gtest/gtest.h>

#include "rhombel_core/utf8.hpp"

namespace {

using rhombel_core::one_line;
using rhombel_core::quoted_line;

// A name from a file or an argument shows on one line, inert in a terminal, in both forms.
TEST(Utf8, NamesShowOnOneLineAndDriveNoTerminal) {
    struct Case {
        std::string name;
        std::string plain;
        std::string quoted;
    };
    const Case cases[] = {
        {"song.mid", "song.mid", "\"song.mid\""},
        {"caf\xC3\xA9 \xE5\xA4\xAA\xE9\xBC\x93.mid", "caf\xC3\xA9 \xE5\xA4\xAA\xE9\xBC\x93.mid",
         "\"caf\xC3\xA9 \xE5\xA4\xAA\xE9\xBC\x93.mid\""},
        {"evil\n\x1b[2Jname", "evil\\n\\u{1b}[2Jname", "\"evil\\n\\u{1b}[2Jname\""},
        {"a\rb\tc", "a\\rb\\tc", "\"a\\rb\\tc\""},
        {std::string("nul\0x", 5), "nul\\u{0}x", "\"nul\\0x\""},
        {"del\x7f", "del\\u{7f}", "\"del\\u{7f}\""},
        // C1 controls (a lone CSI, NEL), the line separator and the direction overrides.
        {"csi\xC2\x9B"
         "2J nel\xC2\x85",
         "csi\\u{9b}2J nel\\u{85}", "\"csi\\u{9b}2J nel\\u{85}\""},
        {"line\xE2\x80\xA8sep", "line\\u{2028}sep", "\"line\\u{2028}sep\""},
        {"evil\xE2\x80\xAEgpj.mid", "evil\\u{202e}gpj.mid", "\"evil\\u{202e}gpj.mid\""},
        {"\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F", "\\u{2066}x\\u{2069}\\u{200f}", "\"\\u{2066}x\\u{2069}\\u{200f}\""},
        // Ill-formed bytes are replaced, never passed on.
        {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // Quotes and backslashes are escaped only where the name stands in quotes.
        {"say \"hi\" \\", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"", "", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(one_line(c.name), c.plain);
        EXPECT_EQ(quoted_line(c.name), c.quoted);
    }
}

// What the window draws passes one filter: one_line's escapes without its cut, which
// leaves text it or one_line escaped as it is, and tells whether a text needs it.
TEST(Utf8, TheDrawnFilterEscapesAsOneLineDoesAndOnlyOnce) {
    const std::string names[] = {
        "song.mid",
        "caf\xC3\xA9 \xE5\xA4\xAA\xE9\xBC\x93",
        "evil\n\x1b[2Jname\a",
        "a\rb\tc",
        std::string("nul\0x", 5),
        "csi\xC2\x9B nel\xC2\x85 del\x7F",
        "evil\xE2\x80\xAEgpj \xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F \xD8\x9C line\xE2\x80\xA8",
        "bad\xFF\xC3 \xE2\x80 \xED\xA0\x80 \xF4\x90\x80\x80",
        "\xE2\x80\xA6 \\u{1b} already shown",
        "",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(one_line(name));
        const std::string shown = rhombel_core::escaped_line(name);
        EXPECT_EQ(shown, one_line(name));
        EXPECT_EQ(rhombel_core::escapes_any(name), shown != name);
        EXPECT_FALSE(rhombel_core::escapes_any(shown));
        EXPECT_EQ(rhombel_core::escaped_line(shown), shown);
    }
    // No cut: a long name is shown whole.
    const std::string long_name = std::string(rhombel_core::NAME_MOST * 2, 'k') + "\n";
    EXPECT_EQ(rhombel_core::escaped_line(long_name), std::string(rhombel_core::NAME_MOST * 2, 'k') + "\\n");
}

// A very long name is cut in the middle, its end (a file's own name) kept.
TEST(Utf8, AVeryLongNameIsCutWithAnEllipsis) {
    using rhombel_core::NAME_HEAD;
    using rhombel_core::NAME_MOST;
    const std::string fits = std::string(NAME_MOST, 'a');
    EXPECT_EQ(one_line(fits), fits);

    const std::string key = std::string(20000, 'k') + "\n.mid";
    const std::string shown = one_line(key);
    const std::string tail = std::string(NAME_MOST - NAME_HEAD - 1 - 5, 'k') + "\\n.mid";
    EXPECT_EQ(shown, std::string(NAME_HEAD, 'k') + "\xE2\x80\xA6" + tail);
    EXPECT_EQ(quoted_line(key), "\"" + shown + "\"");

    // Characters, not bytes: a cut never splits one.
    const std::string wide = std::string(NAME_MOST + 1, 'x').replace(0, 1, "\xE5\xA4\xAA");
    const std::string cut = one_line(wide);
    EXPECT_TRUE(rhombel_core::valid_utf8(cut));
    EXPECT_EQ(cut.substr(0, 3), "\xE5\xA4\xAA");
    EXPECT_NE(cut.find("\xE2\x80\xA6"), std::string::npos);
}

}  // namespace
