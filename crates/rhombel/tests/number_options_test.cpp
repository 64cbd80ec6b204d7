// Numbers on the room and loudness command lines: room's --rate and --seed are whole
// decimal numbers of their width, loudness's --to a finite number in the usual decimal syntax.
// Nothing is read in another base or cut to fit.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "rhombel/cli/cli.hpp"

namespace {

using rhombel::Cli;
using rhombel::CliExit;
using rhombel::Command;

std::variant<Cli, CliExit> parse(std::vector<std::string> words) {
    // Word 0 stands for the program's name, as in argv, so a test lists just the words after it.
    words.insert(words.begin(), "rhombel-cli");
    return rhombel::parse_command_line(words);
}

// The first line of a refusal, or "parsed".
std::string first_line(const std::variant<Cli, CliExit>& r) {
    // A refusal read through here must also carry exit code 2. Text after the first newline is
    // dropped; with no newline, find() gives npos and substr() keeps it all.
    const auto* e = std::get_if<CliExit>(&r);
    if (!e) return "parsed";
    EXPECT_EQ(e->code, 2);
    return e->err.substr(0, e->err.find('\n'));
}

TEST(NumberOptions, RoomRateAndSeed) {
    // An empty `refusal` marks a case that must parse; otherwise `read` is not looked at.
    struct Case {
        std::string option, value;
        std::uint64_t read;  // the value taken, when it parses
        std::string refusal;
    };
    // The limits come from the field widths: 4294967295 is 2^32 - 1 and 18446744073709551615 is
    // 2^64 - 1, each taken while one more is refused, not wrapped to 0. The 8000 to 768000 in the
    // message is not enforced at this stage, as 0 and 4294967295 both parse.
    const Case cases[] = {
        {"--rate", "44100", 44100, ""},
        {"--rate", "044100", 44100, ""},  // decimal, not octal
        {"--rate", "+8000", 8000, ""},
        {"--rate", "4294967295", 4294967295u, ""},
        {"--rate", "0", 0, ""},  // refused by the room itself, with its own message
        // A word that is no whole number is told the room's own range.
        {"--rate", "abc", 0, "error: --rate: 'abc' is not a whole number from 8000 to 768000"},
        {"--rate", "4294967296", 0, "error: --rate: '4294967296' is not a whole number from 8000 to 768000"},
        {"--rate", "0x100", 0, "error: --rate: '0x100' is not a whole number from 8000 to 768000"},
        {"--rate", " 8000", 0, "error: --rate: ' 8000' is not a whole number from 8000 to 768000"},
        {"--rate", "48000.0", 0, "error: --rate: '48000.0' is not a whole number from 8000 to 768000"},
        {"--seed", "18446744073709551615", 18446744073709551615u, ""},
        {"--seed", "010", 10, ""},
        {"--seed", "18446744073709551616", 0, "error: --seed: '18446744073709551616' is not an unsigned 64-bit number"},
        {"--seed", "99999999999999999999999", 0,
         "error: --seed: '99999999999999999999999' is not an unsigned 64-bit number"},
        {"--seed", "0x10", 0, "error: --seed: '0x10' is not an unsigned 64-bit number"},
        {"--seed", "1.5", 0, "error: --seed: '1.5' is not an unsigned 64-bit number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.value);
        const auto r = parse({"room", "-o", "r.wav", c.option, c.value});
        if (!c.refusal.empty()) {
            EXPECT_EQ(first_line(r), c.refusal);
            continue;
        }
        // Ends the test before std::get, which would throw on a refusal.
        ASSERT_EQ(first_line(r), "parsed");
        const auto& room = std::get<rhombel::RoomArgs>(std::get<Cli>(r).command.value);
        // Both arms take their common type, wide enough for the 64-bit seed, so neither value is
        // cut before the comparison.
        EXPECT_EQ(c.option == "--rate" ? room.rate : room.seed, c.read);
    }
    const auto defaults = parse({"room", "-o", "r.wav"});
    ASSERT_EQ(first_line(defaults), "parsed");
    const auto& room = std::get<rhombel::RoomArgs>(std::get<Cli>(defaults).command.value);
    EXPECT_EQ(room.rate, 48000u);
    EXPECT_EQ(room.seed, 1u);
}

TEST(NumberOptions, LoudnessTarget) {
    struct Case {
        std::vector<std::string> words;
        // Empty both for a refusal, where it goes unread, and for the case with no words, where
        // the line must parse and leave the target unset.
        std::optional<double> to;
        std::string refusal;
    };
    // There are two refusals: text that reads as a number but has no finite value, and text that
    // is no number at all. 1e400 gets the first, being beyond a double's largest value of about
    // 1.8e308; a blank before or after the digits gets the second.
    const Case cases[] = {
        {{"--to", "-14"}, -14.0, ""},
        {{"--to=-23.5"}, -23.5, ""},
        {{"--to", "+1e1"}, 10.0, ""},
        {{"--to", ".5"}, 0.5, ""},
        {{"--to", "0.1"}, 0.1, ""},
        {{"--to", "inf"}, std::nullopt, "error: --to: 'inf' is not a finite number"},
        {{"--to", "-infinity"}, std::nullopt, "error: --to: '-infinity' is not a finite number"},
        {{"--to", "nan"}, std::nullopt, "error: --to: 'nan' is not a finite number"},
        {{"--to=NaN"}, std::nullopt, "error: --to: 'NaN' is not a finite number"},
        {{"--to", "1e400"}, std::nullopt, "error: --to: '1e400' is not a finite number"},
        {{}, std::nullopt, ""},
        {{"--to", "x"}, std::nullopt, "error: --to: 'x' is not a number"},
        {{"--to", "0x10"}, std::nullopt, "error: --to: '0x10' is not a number"},
        {{"--to", " -14"}, std::nullopt, "error: --to: ' -14' is not a number"},
        {{"--to", "-14 "}, std::nullopt, "error: --to: '-14 ' is not a number"},
        {{"--to", ""}, std::nullopt, "error: --to: '' is not a number"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"loudness", "a.wav"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // The trace names the last word only, which is a.wav for the case with no option.
        SCOPED_TRACE(words.back());
        const auto r = parse(words);
        if (!c.refusal.empty()) {
            EXPECT_EQ(first_line(r), c.refusal);
            continue;
        }
        ASSERT_EQ(first_line(r), "parsed");
        const auto& l = std::get<Command::Loudness>(std::get<Cli>(r).command.value);
        // The equality is exact: 0.1 has no exact binary form, so the text must round to the same
        // double as the literal in the table.
        EXPECT_EQ(l.to, c.to);
        EXPECT_EQ(l.files, (std::vector<std::filesystem::path>{"a.wav"}));
    }
}

}  // namespace
