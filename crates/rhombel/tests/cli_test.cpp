// The command line of rhombel-cli: the subcommands, the render options with their
// checks and rules, help, version and the conversion into a command.
#include "rhombel/cli/cli.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

namespace {

using rhombel::Cli;
using rhombel::CliExit;
using rhombel::Command;
using rhombel::Format;
using rhombel::RenderArgs;

// Puts a program path in front of the words and hands them to parse_command_line, so a test sees
// what a line turns into without any command being run: a Cli with the parsed command, or a
// CliExit with the exit code and the texts out and err. render and play_args build on this for
// lines that must parse and return that command's options; refusal is for lines that must not, and
// returns the first line of err. The path is a full one because the usage text names the program
// by its last part.
std::variant<Cli, CliExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/local/bin/rhombel-cli");
    return rhombel::parse_command_line(words);
}

// The render options of a command line that must parse.
RenderArgs render(std::vector<std::string> words) {
    words.insert(words.begin(), "render");
    auto r = parse(words);
    // A refusal is recorded as a failure and default options are returned, so the calling test
    // goes on and reports its other checks too. An ASSERT could not be used here, as it returns
    // without a value.
    if (auto* e = std::get_if<CliExit>(&r)) {
        ADD_FAILURE() << "refused: " << e->err;
        return {};
    }
    // c refers into the local result, and the options are moved out of it on return. A command of
    // another kind fails the check and then makes std::get throw.
    auto& c = std::get<Cli>(r).command;
    EXPECT_EQ(c.kind(), Command::Kind::Render);
    return std::get<RenderArgs>(std::move(c.value));
}

// The first line of what a refused command line prints.
std::string refusal(std::vector<std::string> words) {
    auto r = parse(std::move(words));
    auto* e = std::get_if<CliExit>(&r);
    // "parsed" stands for a line that was accepted. It lets one table column hold either the
    // expected refusal or the fact that there is none.
    if (!e) return "parsed";
    // Checked for each refused line that goes through here: exit code 2 and nothing in out, so a
    // script reading the output never takes an error for a result.
    EXPECT_EQ(e->code, 2);
    EXPECT_TRUE(e->out.empty());
    return e->err.substr(0, e->err.find('\n'));
}

TEST(Cli, RenderDefaults) {
    const RenderArgs a = render({"song.mid", "-o", "out.flac"});
    EXPECT_EQ(a.input, "song.mid");
    EXPECT_EQ(a.output, "out.flac");
    EXPECT_EQ(a.rate, 48000u);
    EXPECT_EQ(a.format, Format::F32);
    EXPECT_EQ(a.max_tail, 15.0);
    // Each of these is asked whether it is set. For the optional ones a given 0 would count as
    // set, so this tells "not given" from "given as zero".
    EXPECT_FALSE(a.channel || a.band_level_db || a.normalize || a.loudness || a.most_limiting || a.limit_release ||
                 a.report || a.load_report);
    EXPECT_EQ(a.sound.preset, "default");
    EXPECT_EQ(a.sound.seed, 1u);
}

TEST(Cli, RenderValues) {
    // Mixes the ways to give a value: attached with "=", as the next word, and after a one-letter
    // option. The band level " -6 " is one word with blanks around the number, which are dropped
    // when it is read. The loudness "-14" is a separate word that begins with a hyphen, which this
    // option allows.
    const RenderArgs a = render({"in.mid",
                                 "--output=o.wav",
                                 "--rate",
                                 "22050",
                                 "--format",
                                 "s16",
                                 "--channel",
                                 "16",
                                 "--band-level-db",
                                 " -6 ",
                                 "--max-tail=2",
                                 "--loudness",
                                 "-14",
                                 "--most-limiting",
                                 "6",
                                 "--limit-release",
                                 "50",
                                 "--report",
                                 "r.json",
                                 "--load-report",
                                 "l.json",
                                 "-p",
                                 "Vororor Ida",
                                 "--seed",
                                 "7",
                                 "-v"});
    EXPECT_EQ(a.rate, 22050u);
    EXPECT_EQ(a.format, Format::S16);
    EXPECT_EQ(a.channel, 16);
    EXPECT_EQ(a.band_level_db, -6.0f);
    EXPECT_EQ(a.max_tail, 2.0);
    EXPECT_EQ(a.loudness, -14.0);
    EXPECT_EQ(a.most_limiting, 6.0);
    EXPECT_EQ(a.limit_release, 50.0);
    EXPECT_EQ(a.report, std::filesystem::path("r.json"));
    EXPECT_EQ(a.load_report, std::filesystem::path("l.json"));
    // The product record is current before the preset's value is looked at.
    EXPECT_EQ(a.sound.preset, "default");
    EXPECT_EQ(a.sound.seed, 7u);
    EXPECT_TRUE(a.sound.verbose);

    EXPECT_EQ(render({"a", "-o", "b", "--normalize", "-1"}).normalize, -1.0);
    // Both ends of the range, -60 and +12, belong to it; the refusals take values just past them.
    EXPECT_EQ(render({"a", "-o", "b", "--band-level-db", "-60"}).band_level_db, -60.0f);
    EXPECT_EQ(render({"a", "-o", "b", "--band-level-db", "12"}).band_level_db, 12.0f);
    EXPECT_EQ(render({"a", "-o", "b", "--format", "s24"}).format, Format::S24);
    // The largest 32-bit unsigned number. One more is refused rather than wrapped round to 0.
    EXPECT_EQ(render({"a", "-o", "b", "--rate", "4294967295"}).rate, 4294967295u);
    EXPECT_EQ(render({"a", "-o", "b", "--channel", "1"}).channel, 1);
    EXPECT_EQ(render({"a", "-o", "b", "--channel", "16"}).channel, 16);
    // No limiting at all is a limit too.
    EXPECT_EQ(render({"a", "-o", "b", "--loudness", "-14", "--most-limiting", "0"}).most_limiting, 0.0);
    // Minus zero equals zero, so it is not below the limit. It is attached because this option
    // does not take a separate word beginning with "-".
    EXPECT_EQ(render({"a", "-o", "b", "--loudness", "-14", "--most-limiting=-0"}).most_limiting, 0.0);
    // The longest tail there may be, an hour in seconds, is itself allowed.
    EXPECT_EQ(render({"a", "-o", "b", "--max-tail", "3600"}).max_tail, 3600.0);
    // Paths need not be text.
    EXPECT_EQ(render({"a\xff.mid", "-o", "b\xfe.wav"}).input, "a\xff.mid");
}

// Each row is a whole command line, subcommand included, with the exact first line it is refused
// with. The wording is part of what is tested: a message names the option and the value, and
// mostly also what would have been accepted, so a changed text in the program needs its row
// changed here.
TEST(Cli, RenderRefusals) {
    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    // Band level messages show the number as read, not as typed: "1e39" is past the largest 32-bit
    // float (about 3.4e38) and shows as inf, "1e20" is written out, and "-60.5e-0" becomes -60.5.
    // Limits are checked without any tolerance, so a tail of -1e-300 is already less than none.
    // Minus zero is no release time, since that must be more than 0, although it is accepted as a
    // limiting of 0. Hex forms such as 0x10 and 0x1p3 are not numbers here.
    const Case cases[] = {
        {{"render"}, "error: INPUT is required"},
        {{"render", "a.mid"}, "error: --output is required"},
        {{"render", "a", "-o", "b", "--channel", "0"},
         "error: --channel: '0' is not a MIDI channel (a whole number from 1 to 16)"},
        {{"render", "a", "-o", "b", "--channel", "17"},
         "error: --channel: '17' is not a MIDI channel (a whole number from 1 to 16)"},
        {{"render", "a", "-o", "b", "--channel", "x"},
         "error: --channel: 'x' is not a MIDI channel (a whole number from 1 to 16)"},
        {{"render", "a", "-o", "b", "--channel", "256"},
         "error: --channel: '256' is not a MIDI channel (a whole number from 1 to 16)"},
        {{"render", "a", "-o", "b", "--rate", "-1"},
         "error: a value is required for '--rate' but none was supplied ('-1' is taken as an option; write "
         "--rate=-1 to give it as the value)"},
        {{"render", "a", "-o", "b", "--rate=4294967296"},
         "error: --rate: '4294967296' is not a sample rate in Hz (44100, 48000 or 96000)"},
        {{"render", "a", "-o", "b", "--rate", "0x10"},
         "error: --rate: '0x10' is not a sample rate in Hz (44100, 48000 or 96000)"},
        {{"render", "a", "-o", "b", "--rate", "abc"},
         "error: --rate: 'abc' is not a sample rate in Hz (44100, 48000 or 96000)"},
        {{"render", "a", "-o", "b", "--format", "S24"}, "error: --format: S24 not in {f32,s24,s16}"},
        {{"render", "a", "-o", "b", "--band-level-db", "12.5"},
         "error: --band-level-db: 12.5 dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--band-level-db", "abc"}, "error: --band-level-db: \"abc\" is not a number of dB"},
        {{"render", "a", "-o", "b", "--band-level-db", "inf"}, "error: --band-level-db: inf dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--band-level-db", "NaN"}, "error: --band-level-db: NaN dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--band-level-db", "1e39"}, "error: --band-level-db: inf dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--band-level-db", "1e30"},
         "error: --band-level-db: 1e30 dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--band-level-db", "1e20"},
         "error: --band-level-db: 100000000000000000000 dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--band-level-db", "-60.5e-0"},
         "error: --band-level-db: -60.5 dB is outside -60 to +12"},
        {{"render", "a", "-o", "b", "--most-limiting", "6"}, "error: --most-limiting requires --loudness"},
        {{"render", "a", "-o", "b", "--limit-release", "50"}, "error: --limit-release requires --loudness"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--normalize", "-1"},
         "error: --normalize excludes --loudness"},
        {{"render", "a", "-o", "b", "--max-tail", "-1"},
         "error: a value is required for '--max-tail' but none was supplied ('-1' is taken as an option; write "
         "--max-tail=-1 to give it as the value)"},
        {{"render", "a", "-o", "b", "--max-tail", "inf"}, "error: --max-tail: 'inf' is not a finite number"},
        {{"render", "a", "-o", "b", "--normalize", "nan"}, "error: --normalize: 'nan' is not a finite number"},
        {{"render", "a", "-o", "b", "--loudness", "-inf"}, "error: --loudness: '-inf' is not a finite number"},
        // Nothing at or under the loudness gate can be measured, so no such target is met.
        {{"render", "a", "-o", "b", "--loudness=-70"},
         "error: --loudness: at -70 LUFS and below nothing can be measured"},
        {{"render", "a", "-o", "b", "--loudness=-1000"},
         "error: --loudness: at -70 LUFS and below nothing can be measured"},
        {{"loudness", "a", "--to=-70.5"}, "error: --to: at -70 LUFS and below nothing can be measured"},
        {{"loudness", "a", "--to", "x"}, "error: --to: 'x' is not a number"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--most-limiting", "NaN"},
         "error: --most-limiting: 'NaN' is not a finite number"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--most-limiting=-3"},
         "error: --most-limiting: -3 dB is less than no limiting (0 dB or more)"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--most-limiting=-1e-9"},
         "error: --most-limiting: -1e-9 dB is less than no limiting (0 dB or more)"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--limit-release", "infinity"},
         "error: --limit-release: 'infinity' is not a finite number"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--limit-release", "0"},
         "error: --limit-release: 0 ms is no release time (more than 0 ms)"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--limit-release=-5"},
         "error: --limit-release: -5 ms is no release time (more than 0 ms)"},
        {{"render", "a", "-o", "b", "--loudness", "-14", "--limit-release=-0"},
         "error: --limit-release: -0 ms is no release time (more than 0 ms)"},
        {{"render", "a", "-o", "b", "--max-tail", "0x1p3"}, "error: --max-tail: '0x1p3' is not a finite number"},
        {{"render", "a", "-o", "b", "-q", "best"}, "error: --quality: 'best' is not one of draft, regular, final"},
        {{"render", "a", "-o", "b", "-p", "bad\xff"}, "error: --preset: invalid UTF-8 was detected"},
        {{"render", "a", "-o", "b", "--set", "gain=\xc3"}, "error: --set: invalid UTF-8 was detected"},
        {{"render", "a", "-o", "b", "--band-level-db", "\xff"}, "error: --band-level-db: invalid UTF-8 was detected"},
        {{"render", "a", "-o", "b", "--version"},
         "error: unrecognized option \"--version\" (a file whose name begins with \"-\" is given as ./--version, or "
         "after --)"},
        {{"renders"}, "error: unrecognized subcommand \"renders\""},
        {{"--frobnicate"}, "error: unrecognized option \"--frobnicate\""},
        {{"--bogus", "render", "a", "-o", "b"}, "error: unrecognized option \"--bogus\""},
        {{"-V", "-x"}, "error: unrecognized option \"-x\""},
        {{"--"}, "error: unrecognized option \"--\""},
        {{"render", "a", "-o", "b", "--max-tail", "20000"},
         "error: --max-tail: 20000 seconds is longer than a tail may be (at most 3600)"},
        {{"render", "a", "-o", "b", "--max-tail=-1"}, "error: --max-tail: -1 seconds is less than no tail (0 or more)"},
        {{"render", "a", "-o", "b", "--max-tail=-1e-300"},
         "error: --max-tail: -1e-300 seconds is less than no tail (0 or more)"},
        {{"render", "a", "-o", "b", "--max-tail", "1e300"},
         "error: --max-tail: 1e300 seconds is longer than a tail may be (at most 3600)"},
        {{"help", "nothing"}, "error: unrecognized subcommand \"nothing\""},
    };
    for (const Case& c : cases) {
        // The last word is usually the faulty value, which is enough to find the row when one
        // fails.
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(refusal(c.words), c.first_line);
    }
}

// The word that a command line's options end with: the positional (the last of several),
// or room's --output, which has none.
struct LastWord {
    std::string operator()(const RenderArgs& a) const { return a.input.string(); }
    std::string operator()(const rhombel::video::VideoArgs& a) const { return a.input.string(); }
    // The file is optional, as play can also run without one; no file reads as the empty text.
    std::string operator()(const rhombel::play::PlayArgs& a) const { return a.file.value_or(""); }
    std::string operator()(const rhombel::compare::CompareArgs& a) const {
        return a.paths.empty() ? "" : a.paths.back().string();
    }
    std::string operator()(const rhombel::midiout::SendArgs& a) const { return a.input; }
    std::string operator()(const rhombel::RoomArgs& a) const { return a.output.string(); }
    std::string operator()(const Command::Loudness& a) const { return a.files.empty() ? "" : a.files.back().string(); }
    // Needed because std::visit must accept each kind of command, including those without a last
    // word. The exact overloads above win over this template where they fit. The empty text it
    // gives equals none of the expected last words, so a command that lands here by mistake fails
    // the check.
    template <class Other>
    std::string operator()(const Other&) const {
        return "";
    }
};

// Every option of every subcommand that takes a value, read one way. "--name=" with nothing
// after the "=" gives the option the empty text, which it takes or refuses as it does
// "--name ''"; the word after it is never taken for its value. A separate word that begins
// with "-" is an option, not the value ("--x" always, "-5" but for the options that take
// negative numbers): the refusal names the form that gives the value, and that form does.
TEST(Cli, EveryOptionReadsItsValueOneWay) {
    // What each subcommand needs before the option, and a word after it that the parser
    // would have taken for the value.
    const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> around = {
        {"render", {{"-o", "x.wav"}, {"a.mid"}}},
        {"video", {{"--picture", "/p.png"}, {"/a.mid"}}},
        {"play", {{}, {"a.mid"}}},
        {"compare", {{}, {"a.wav"}}},
        {"send", {{}, {"a.mid"}}},
        {"room", {{}, {"-o", "r.wav"}}},
        {"loudness", {{}, {"a.wav"}}},
    };
    struct Case {
        // The option is its long name without the dashes, as CLI11's get_single_name gives it; the
        // check at the end of the test compares the two.
        std::string command, option;
        std::string answer;  // the refusal's first line, or "parsed" when the empty text is taken
        // Not set means the usual words, an empty list means no words at all. Testing render's
        // --output needs the empty list, because the usual words already hold "-o x.wav" and the
        // option would be there twice. The two limiter options need --loudness added, or they
        // would be refused for its absence instead of for their own value.
        std::optional<std::vector<std::string>> before = std::nullopt;  // in place of the usual
        // For the options that take negative numbers: the answer to "-5" as the next word.
        std::optional<std::string> minus = std::nullopt;
    };
    // Options that render, video and play share. Their rows are added by a loop below the table,
    // as the expected answers are the same for the three commands. Of these, curve alone takes a
    // separate word that begins with "-".
    const std::string sound[] = {"preset", "preset-file", "space", "set", "curve"};
    // A row such as render's channel reads: "--channel=" followed by a.mid must be refused for the
    // empty text. If a.mid were taken as the value, the message would quote a.mid and the row
    // would fail.
    std::vector<Case> cases = {
        {"render", "output", "error: --output: an empty path", std::vector<std::string>{}},
        {"render", "quality", "error: --quality: '' is not one of draft, regular, final"},
        {"render", "seed", "error: --seed: '' is not an unsigned 64-bit number"},
        {"render", "rate", "error: --rate: '' is not a sample rate in Hz (44100, 48000 or 96000)"},
        {"render", "format", "error: --format:  not in {f32,s24,s16}"},
        {"render", "channel", "error: --channel: '' is not a MIDI channel (a whole number from 1 to 16)"},
        {"render", "band-level-db", "error: --band-level-db: \"\" is not a number of dB", std::nullopt, "parsed"},
        {"render", "max-tail", "error: --max-tail: '' is not a finite number"},
        {"render", "normalize", "error: --normalize: '' is not a finite number", std::nullopt, "parsed"},
        {"render", "loudness", "error: --loudness: '' is not a number", std::nullopt, "parsed"},
        {"render", "most-limiting", "error: --most-limiting: '' is not a finite number",
         std::vector<std::string>{"-o", "x.wav", "--loudness", "-14"}},
        {"render", "limit-release", "error: --limit-release: '' is not a finite number",
         std::vector<std::string>{"-o", "x.wav", "--loudness", "-14"}},
        {"render", "report", "error: --report: an empty path"},
        {"render", "load-report", "error: --load-report: an empty path"},
        {"video", "output", "error: --output: an empty path"},
        {"video", "quality", "error: --quality: '' is not one of draft, regular, final"},
        {"video", "seed", "error: --seed: '' is not an unsigned 64-bit number"},
        {"video", "title", "parsed"},
        {"video", "second-line", "parsed"},
        {"video", "theme", "parsed"},  // and refused by the video itself: no theme ""
        {"video", "picture", "error: --picture: an empty path", std::vector<std::string>{}},
        {"video", "picture-look", "parsed"},
        {"video", "picture-position", "error: --picture-position: '' is not a whole number", std::nullopt, "parsed"},
        {"video", "note-color", "parsed"},  // the picture's own colour
        {"play", "midi-in", "parsed"},
        {"play", "osc-in", "error: --osc-in: '' is not a whole number from 0 to 65535"},
        {"play", "delay", "error: --delay: '' is not a finite number"},
        {"play", "duration", "error: --duration: '' is not a finite number"},
        {"play", "volume", "error: --volume: '' is not a finite number", std::nullopt, "parsed"},
        {"play", "quality", "error: --quality: '' is not one of draft, regular, final"},
        {"play", "seed", "error: --seed: '' is not an unsigned 64-bit number"},
        {"compare", "origin", "parsed"},  // and no time: refused when it is read
        {"compare", "midi-out", "parsed"},
        {"send", "port", "parsed"},
        {"send", "from", "parsed"},  // and no time: refused when it is read
        {"room", "type", "parsed"},
        {"room", "set", "parsed"},
        {"room", "output", "error: --output: an empty path", std::vector<std::string>{"--rate", "48000"}},
        {"room", "rate", "error: --rate: '' is not a whole number from 8000 to 768000"},
        {"room", "seed", "error: --seed: '' is not an unsigned 64-bit number"},
        {"loudness", "to", "error: --to: '' is not a number", std::nullopt, "parsed"},
    };
    // The sound options' names and files are looked at when the sound is made.
    for (const char* command : {"render", "video", "play"})
        for (const std::string& option : sound)
            cases.push_back({command, option, "parsed", std::nullopt,
                             option == "curve" ? std::optional<std::string>("parsed") : std::nullopt});

    // Two spellings of the same line are built side by side. For render's seed they are: render -o
    // x.wav --seed= a.mid, and render -o x.wav --seed "" a.mid. Both must give the row's answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " --" + c.option + "=");
        // at throws for a command that is not in the map, so a row for a new subcommand needs an
        // entry in around first.
        const auto& [usual, after] = around.at(c.command);
        std::vector<std::string> attached = {c.command}, apart = {c.command};
        for (const std::string& w : c.before.value_or(usual)) {
            attached.push_back(w);
            apart.push_back(w);
        }
        attached.push_back("--" + c.option + "=");
        apart.insert(apart.end(), {"--" + c.option, ""});
        attached.insert(attached.end(), after.begin(), after.end());
        apart.insert(apart.end(), after.begin(), after.end());
        EXPECT_EQ(refusal(attached), c.answer);
        EXPECT_EQ(refusal(apart), c.answer);
        // An accepted line is not enough: the word after the option must have arrived in its own
        // place. For render that is a.mid as the input, for room r.wav as the output. Had the
        // option swallowed it, this would differ.
        if (c.answer == "parsed") {
            EXPECT_EQ(std::visit(LastWord{}, std::get<Cli>(parse(attached)).command.value), after.back());
        }

        // "--x" is never taken as a separate value; "-5" is taken just by the options whose row
        // sets minus.
        for (const std::string value : {"--x", "-5"}) {
            std::vector<std::string> words = {c.command};
            for (const std::string& w : c.before.value_or(usual)) words.push_back(w);
            // Remembers where the option stands, to turn the separate form into the attached one.
            // For render's seed with "-5" the words are render, -o, x.wav, --seed, -5, a.mid, so
            // at is 3. The word at 4 is erased and the one at 3 replaced, which gives render -o
            // x.wav --seed=-5 a.mid.
            const std::size_t at = words.size();
            words.insert(words.end(), {"--" + c.option, value});
            words.insert(words.end(), after.begin(), after.end());
            std::vector<std::string> given = words;
            given.erase(given.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            given[at] = "--" + c.option + "=" + value;
            // For an option that takes negative numbers both forms must agree, and there is no
            // hint to check, so the rest of the loop body is skipped.
            if (value == "-5" && c.minus) {
                EXPECT_EQ(refusal(words), *c.minus);
                EXPECT_EQ(refusal(given), *c.minus);
                continue;
            }
            // The expected hint is put together from given[at], the same word the next check tries
            // out, so the advice and the form that is tested cannot drift apart.
            EXPECT_EQ(refusal(words), "error: a value is required for '--" + c.option + "' but none was supplied ('" +
                                          value + "' is taken as an option; write " + given[at] +
                                          " to give it as the value)");
            // The attached form may still be refused for what it says, as -5 is no unsigned
            // number. It must only no longer be mistaken for an option.
            EXPECT_EQ(refusal(given).find("is taken as an option"), std::string::npos) << given[at];
        }
    }

    // Every option that takes a value is in the table.
    CLI::App app;
    Command::Matches matches;
    // The options are taken from the program's own definition and not from a second list. An
    // option added to a subcommand without a row in the table makes this test fail.
    Command::augment_subcommands(app, matches);
    // The filter that accepts everything is needed: without an argument, CLI11 returns only the
    // subcommands that were parsed, and nothing has been parsed with this app.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        for (const CLI::Option* o : sub->get_options()) {
            // Positionals have no option name, and switches expect no value, so neither belongs in
            // the table. The help option drops out here as a switch.
            if (o->get_positional() || o->get_items_expected_max() == 0) continue;
            const bool listed = std::any_of(cases.begin(), cases.end(), [&](const Case& c) {
                return c.command == sub->get_name() && c.option == o->get_single_name();
            });
            EXPECT_TRUE(listed) << sub->get_name() << " --" << o->get_single_name();
        }
}

TEST(Cli, CurveTakesAValueBeginningWithAHyphen) {
    // The first curve is a separate word beginning with "-" and is still taken as the value,
    // because a curve's name may begin that way. Repeating the option adds to the list in the
    // order given; the later curve does not replace the earlier one.
    EXPECT_EQ(render({"a", "-o", "b", "--curve", "-kick=1,2,3,4,5,6,7,8", "--curve", "hardness=0,0,0,0,0,0,0,0"})
                  .sound.curves,
              (std::vector<std::string>{"-kick=1,2,3,4,5,6,7,8", "hardness=0,0,0,0,0,0,0,0"}));
}

// A word the command cannot take is the one the refusal names, first: an option it does
// not have (with how a file whose name begins with "-" is given, and both ways do give it),
// an empty word a script meant for a switch, a word left over.
TEST(Cli, TheWrongWordIsNamedFirst) {
    // The text for an unknown option inside a subcommand, with both ways to give such a file. At
    // the top level, before any subcommand, the refusal comes without this advice.
    const auto unknown = [](const std::string& w) {
        return "error: unrecognized option \"" + w + "\" (a file whose name begins with \"-\" is given as ./" + w +
               ", or after --)";
    };
    // Several of these lines are wrong in more than one way. "render --verbose '' song.mid" also
    // lacks its --output and "send -x.mid" its input, yet the stray word is what gets named, since
    // it is the likely cause of the rest. The note about a switch taking no value appears when the
    // empty word directly follows a switch, and the switch is named as it was typed, -v or
    // --verbose. In "-vx" the whole word is named, not just the unknown letter.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"render", "-song.mid", "-o", "out.wav"}, unknown("-song.mid")},
        {{"send", "-x.mid", "--port", "P"}, unknown("-x.mid")},
        {{"render", "--version"}, unknown("--version")},
        {{"loudness", "a.wav", "-5.wav"}, unknown("-5.wav")},
        {{"render", "a.mid", "-o", "x.wav", "-vx"}, unknown("-vx")},
        {{"render", "--verbose", "", "song.mid"}, "error: unexpected argument \"\" (--verbose takes no value)"},
        {{"render", "a.mid", "-o", "x.wav", "-qdraft", "-v", ""},
         "error: unexpected argument \"\" (-v takes no value)"},
        {{"presets", "--json", ""}, "error: unexpected argument \"\" (--json takes no value)"},
        {{"presets", ""}, "error: unexpected argument \"\""},
        {{"play", "a.mid", "b.mid"}, "error: unexpected argument \"b.mid\""},
    };
    for (const auto& [words, first_line] : cases) {
        SCOPED_TRACE(words[1]);
        EXPECT_EQ(refusal(words), first_line);
    }
    // Both forms that the refusal advises, tried out. The first keeps its "./" in the path; after
    // "--" the name arrives exactly as written.
    EXPECT_EQ(render({"./-song.mid", "-o", "out.wav"}).input, "./-song.mid");
    EXPECT_EQ(render({"-o", "out.wav", "--", "-song.mid"}).input, "-song.mid");
}

// A switch's value is attached and reads true or false (or on and off, yes and no, 1 and 0,
// in any case); any other word is refused, naming those.
TEST(Cli, ASwitchTakesTrueOrFalse) {
    // Three results: true, false, or nothing when the line is refused. The word is always attached
    // with "=", since a switch does not take the next word as its value.
    const auto json = [](const std::string& word) -> std::optional<bool> {
        const auto r = parse({"presets", "--json=" + word});
        if (!std::holds_alternative<Cli>(r)) return std::nullopt;
        return std::get<Command::Presets>(std::get<Cli>(r).command.value).json;
    };
    // Comparing the optional with a plain bool also fails when it is empty, so a refused word
    // cannot pass as false in the line below.
    for (const char* on : {"true", "TRUE", "on", "Yes", "1"}) EXPECT_EQ(json(on), true) << on;
    for (const char* off : {"false", "Off", "no", "0"}) EXPECT_EQ(json(off), false) << off;
    // Holds just the part that differs, the option and the quoted word; the loop adds the sentence
    // common to all rows. "2" is refused, so it is not the case that any number other than 0 means
    // true. "-5" after the "=" is read as the value and not as an option.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"presets", "--json=-5"}, "--json: '-5'"},
        {{"presets", "--json=2"}, "--json: '2'"},
        {{"presets", "--json=abc"}, "--json: 'abc'"},
        {{"presets", "--json="}, "--json: ''"},
        {{"play", "--list=-5"}, "--list: '-5'"},
        {{"compare", "--no-match=-5"}, "--no-match: '-5'"},
        {{"render", "a.mid", "-o", "x.wav", "--verbose=enable"}, "--verbose: 'enable'"},
    };
    for (const auto& [words, named] : refused)
        EXPECT_EQ(
            refusal(words),
            "error: " + named + " is neither true nor false (a switch takes true, false, on, off, yes, no, 1 or 0)");
    // Reads back an "off" through another command. std::get throws if the line was refused, so
    // this also shows that it parsed.
    EXPECT_FALSE(
        std::get<rhombel::compare::CompareArgs>(std::get<Cli>(parse({"compare", "--no-match=off"})).command.value)
            .no_match);
}

// A one-letter option's refused value is named in a form that gives it: tried here.
TEST(Cli, TheHintForAOneLetterOptionGivesTheValue) {
    // The option was typed as -o, and the refusal repeats it that way, but the advice uses the
    // long name with "=". The checks below give the advised form back to the parser, and also try
    // the value glued to the letter, as in -o-out.wav.
    const std::string said = refusal({"render", "a.mid", "-o", "-out.wav"});
    EXPECT_EQ(said,
              "error: a value is required for '-o' but none was supplied ('-out.wav' is taken as an option; write "
              "--output=-out.wav to give it as the value)");
    EXPECT_EQ(render({"a.mid", "--output=-out.wav"}).output, "-out.wav");
    EXPECT_EQ(render({"a.mid", "-o-out.wav"}).output, "-out.wav");
    // A preset's name is free text, but that does not make "-5" acceptable as a separate word;
    // attached, it is kept as the name.
    EXPECT_EQ(refusal({"render", "a.mid", "-o", "x.wav", "-p", "-5"}),
              "error: a value is required for '-p' but none was supplied ('-5' is taken as an option; write "
              "--preset=-5 to give it as the value)");
    EXPECT_EQ(render({"a.mid", "-o", "x.wav", "--preset=-5"}).sound.preset, "-5");
}

TEST(Cli, RenderHelpListsTheSoundOptionsBetweenOutputAndRate) {
    auto r = parse({"render", "--help"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(r));
    const std::string help = std::get<CliExit>(r).out;
    // The sound options must read as part of one plain list, without a heading for a CLI11 option
    // group between them.
    EXPECT_EQ(help.find("Option Group"), std::string::npos) << help;
    std::size_t at = 0;
    for (const char* option : {"-o,--output", "-p,--preset",     "--preset-file",   "--space",      "--set",
                               "--curve",     "-q,--quality",    "--seed",          "-v,--verbose", "--rate",
                               "--format",    "--channel",       "--band-level-db", "--max-tail",   "--normalize",
                               "--loudness",  "--most-limiting", "--limit-release", "--report",     "--load-report"}) {
        // Each search starts where the last option was found, so the options must stand in this
        // order and not merely be present. The line break and two blanks in front tie the match to
        // the start of an option's line, so a mention of the option in another one's description
        // does not count. The blank behind it keeps --preset from matching --preset-file.
        const auto found = help.find(std::string("\n  ") + option + " ", at);
        ASSERT_NE(found, std::string::npos) << option << " after " << at << " in\n" << help;
        at = found;
    }
}

TEST(Cli, ParseErrorsShowUsageAndHint) {
    auto r = parse({"render", "a.mid"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(r));
    // The whole text is compared here, because refusal looks no further than the first line:
    // message, blank line, usage of the subcommand in question, blank line, hint.
    EXPECT_EQ(std::get<CliExit>(r).err,
              "error: --output is required\n\nUsage: rhombel-cli render [OPTIONS] INPUT\n\n"
              "For more information, try '--help'.\n");
}

TEST(Cli, HelpVersionAndEmptyLine) {
    // A line with nothing but the program's name counts as a mistake: the general help goes to err
    // with code 2. When the help is asked for, as further down, the same text goes to out with
    // code 0.
    auto empty = rhombel::parse_command_line({"rhombel-cli"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(empty));
    EXPECT_EQ(std::get<CliExit>(empty).code, 2);
    EXPECT_TRUE(std::get<CliExit>(empty).out.empty());
    const std::string top_help = std::get<CliExit>(empty).err;
    EXPECT_NE(top_help.find("Rhombel: MIDI in, the drums out (rendered to a file or played live)"), std::string::npos);

    // The ten subcommands in order, then help.
    std::size_t at = 0;
    // Walks the program's own table, so a new subcommand is checked without a change here. As each
    // search starts at the previous match, the help must list them in the table's order, each name
    // followed somewhere by its description.
    for (const auto& s : rhombel::SUBCOMMANDS) {
        const auto found = top_help.find("  " + std::string(s.name) + " ", at);
        ASSERT_NE(found, std::string::npos) << s.name;
        EXPECT_NE(top_help.find(std::string(s.about), found), std::string::npos);
        at = found;
    }
    EXPECT_NE(top_help.find("  help ", at), std::string::npos);

    // Three ways to ask for the general help, and each must print exactly the text of the empty
    // line.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        auto r = parse(words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(r));
        EXPECT_EQ(std::get<CliExit>(r).code, 0);
        EXPECT_EQ(std::get<CliExit>(r).out, top_help);
    }
    // "help render" and "render --help" go through the same checks: the description is the first
    // line, then come the usage and the options down to --load-report.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"help", "render"}, {"render", "--help"}}) {
        auto r = parse(words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(r));
        const auto& e = std::get<CliExit>(r);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.out.substr(0, e.out.find('\n')), "Render a MIDI file to FLAC or WAV");
        EXPECT_NE(e.out.find("Usage: rhombel-cli render [OPTIONS] INPUT"), std::string::npos);
        EXPECT_NE(e.out.find("--load-report"), std::string::npos);
    }

    // help is a subcommand of its own and can explain itself, although it is checked apart from
    // the SUBCOMMANDS table.
    auto help_help = parse({"help", "help"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(help_help));
    EXPECT_EQ(std::get<CliExit>(help_help).code, 0);
    EXPECT_NE(std::get<CliExit>(help_help).out.find("Usage: rhombel-cli help"), std::string::npos);

    for (const std::vector<std::string>& words : {std::vector<std::string>{"--version"}, {"-V"}}) {
        auto r = parse(words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(r));
        const auto& e = std::get<CliExit>(r);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.out, "rhombel-cli " + std::string(rhombel::version()) + "\n");
        // The version number is written out on purpose, besides the comparison with version()
        // above, so raising it means changing this line too. What follows "build " is left open.
        EXPECT_TRUE(e.out.starts_with("rhombel-cli 1.1.0 (build "));
    }

    // The usage line names the program by the name it was started under.
    auto renamed = rhombel::parse_command_line({"/opt/x/drums", "render"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(renamed));
    // A render without its input is refused, and the usage line comes with the refusal. It shows
    // "drums" and not the path /opt/x in front of it.
    EXPECT_NE(std::get<CliExit>(renamed).err.find("Usage: drums render"), std::string::npos);
}

TEST(Cli, EverySubcommandParses) {
    // play and compare need no further words, while video and send need a file and room needs an
    // output. The comparison is with the kind, so this finds a subcommand that is wired to the
    // wrong command type.
    const std::vector<std::pair<std::vector<std::string>, Command::Kind>> cases = {
        {{"video", "/songs/a.mid"}, Command::Kind::Video},
        {{"play"}, Command::Kind::Play},
        {{"compare"}, Command::Kind::Compare},
        {{"send", "a.mid"}, Command::Kind::Send},
        {{"room", "-o", "r.wav"}, Command::Kind::Room},
        {{"presets", "--json"}, Command::Kind::Presets},
        {{"params"}, Command::Kind::Params},
        {{"loudness", "a.flac", "b.wav", "--to", "-14"}, Command::Kind::Loudness},
        {{"loudness", "--json"}, Command::Kind::Loudness},  // no files: nothing to measure
        {{"selections"}, Command::Kind::Selections},
    };
    for (const auto& [words, kind] : cases) {
        SCOPED_TRACE(words.front());
        auto r = parse(words);
        ASSERT_TRUE(std::holds_alternative<Cli>(r));
        EXPECT_EQ(std::get<Cli>(r).command.kind(), kind);
    }
    auto r = parse({"loudness", "a.flac", "b.wav", "--to", "-14", "--json"});
    // l refers into r, so the result has to be kept in a variable while l is in use. The last line
    // of the test needs none, because it reads its value within a single expression.
    const auto& l = std::get<Command::Loudness>(std::get<Cli>(r).command.value);
    EXPECT_EQ(l.files, (std::vector<std::filesystem::path>{"a.flac", "b.wav"}));
    EXPECT_EQ(l.to, -14.0);
    EXPECT_TRUE(l.json);
    EXPECT_TRUE(std::get<Command::Presets>(std::get<Cli>(parse({"presets", "--json"})).command.value).json);
}

TEST(Cli, MidiOutPortsAreOnlyTheOnesNamed) {
    // Returns a copy of the command's value, as the parse result is gone once the lambda returns.
    // A refused line makes std::get throw and fails the test.
    auto value = [](std::vector<std::string> words) { return std::get<Cli>(parse(std::move(words))).command.value; };
    // Without the option the port stays empty: the parser does not pick one, nor does it take the
    // path "p" for a port.
    EXPECT_EQ(std::get<rhombel::compare::CompareArgs>(value({"compare", "p"})).midi_out, std::nullopt);
    EXPECT_EQ(std::get<rhombel::compare::CompareArgs>(value({"compare", "--midi-out", "Synth"})).midi_out, "Synth");
    EXPECT_EQ(std::get<rhombel::midiout::SendArgs>(value({"send", "a.mid"})).port, std::nullopt);
    EXPECT_EQ(std::get<rhombel::midiout::SendArgs>(value({"send", "a.mid", "--port", "x"})).port, "x");
    // The file is required, unless the ports are listed.
    EXPECT_TRUE(std::get<rhombel::midiout::SendArgs>(value({"send", "a.mid", "--list"})).list);
    // --list lifts the need for a file, and giving both is fine as well. A --port alone does not
    // lift it, as the loop below shows.
    EXPECT_TRUE(std::get<rhombel::midiout::SendArgs>(value({"send", "--list"})).list);
    for (const std::vector<std::string>& words : {std::vector<std::string>{"send"}, {"send", "--port", "x"}}) {
        auto bare = parse(words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(bare));
        EXPECT_TRUE(std::get<CliExit>(bare).err.starts_with("error: INPUT is required")) << std::get<CliExit>(bare).err;
    }
}

// Calls the conversion directly, because a normal command line does not get this far:
// parse_command_line answers an empty line or an unknown subcommand with its own texts first.
TEST(Cli, ConversionMessages) {
    Command::Matches matches;
    CLI::App none("none");
    auto c = Command::from_arg_matches_mut(none, matches);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "a subcommand is required but one was not provided");

    CLI::App other("other");
    // The app knows "dance" while Command does not, which is the mismatch this message is for.
    other.add_subcommand("dance", "");
    // CLI11 expects the words of this overload in reverse order and without the program's name.
    // With a single word the order makes no difference; with more it would.
    other.parse(std::vector<std::string>{"dance"});
    c = Command::from_arg_matches_mut(other, matches);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "the subcommand 'dance' wasn't recognized");
}

TEST(BandLevelDb, ValuesAndRefusals) {
    // Called without the command line around it. Blanks around the number are dropped, a plus sign
    // is allowed, and both ends of the range are accepted.
    EXPECT_EQ(rhombel::band_level_db(" -6 "), -6.0f);
    EXPECT_EQ(rhombel::band_level_db("+12"), 12.0f);
    EXPECT_EQ(rhombel::band_level_db("-60"), -60.0f);
    // Compared exactly and not with a tolerance: the result must be the float nearest to 0.1, as
    // the compiler makes it from 0.1f.
    EXPECT_EQ(rhombel::band_level_db("0.1"), 0.1f);
    // 12.000001 is a close case: floats near 12 lie about 0.00000095 apart, so it is still read as
    // more than 12 and shown as typed. "1e3" is shown as 1000, the number that was read. Text that
    // is no number is quoted whole instead, with its blanks kept and the quote and tab escaped, so
    // that stray characters can be seen in the message.
    const std::pair<const char*, const char*> refused[] = {
        {"12.5", "12.5 dB is outside -60 to +12"},         {"-60.001", "-60.001 dB is outside -60 to +12"},
        {"1e3", "1000 dB is outside -60 to +12"},          {"12.000001", "12.000001 dB is outside -60 to +12"},
        {"-inf", "-inf dB is outside -60 to +12"},         {"abc", "\"abc\" is not a number of dB"},
        {" x\"\t", "\" x\\\"\\t\" is not a number of dB"}, {"", "\"\" is not a number of dB"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        const auto r = rhombel::band_level_db(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), message);
    }
}

}  // namespace

namespace {

TEST(Cli, VideoOptions) {
    using rhombel::video::VideoArgs;
    // The position "-20" is a separate word beginning with a hyphen and is still the value, as
    // this option takes negative numbers.
    auto r = parse({"video", "/songs/a.mid", "-o", "x.mp4", "--picture", "/p.png", "--picture-position", "-20",
                    "--picture-look", "BLUR", "--note-color", "#FF8000", "--landscape", "--no-tag", "--lyrandel"});
    ASSERT_TRUE(std::holds_alternative<Cli>(r));
    const auto& v = std::get<VideoArgs>(std::get<Cli>(r).command.value);
    EXPECT_EQ(v.input, "/songs/a.mid");
    EXPECT_EQ(v.output, std::filesystem::path("x.mp4"));
    EXPECT_EQ(v.picture_position, -20);
    // The look and the colour are kept as typed, capitals included; the parser does not turn them
    // into another form.
    EXPECT_EQ(v.picture_look, "BLUR");
    EXPECT_EQ(v.note_color, "#FF8000");
    // Three switches that were given and two that were not, so a switch stored in the wrong field
    // shows up.
    EXPECT_TRUE(v.landscape && v.no_tag && v.lyrandel && !v.no_end_card && !v.software);
    // Copied out of the result, not referred to, because the parse result is a temporary that ends
    // with this statement.
    const auto defaults = std::get<VideoArgs>(std::get<Cli>(parse({"video", "/a.mid"})).command.value);
    EXPECT_EQ(defaults.theme, "vantle");
    EXPECT_EQ(defaults.picture_look, "as-is");
    EXPECT_EQ(defaults.picture_position, 500);
    // Refused by the parser: a look or colour without a picture, a position that is not a
    // whole number, an empty path.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"video", "/a.mid", "--picture-look", "dim"},
             {"video", "/a.mid", "--note-color", "#000000"},
             {"video", "/a.mid", "--picture-position", "0x10"},
             {"video", "/a.mid", "--picture-position", "2.5"},
             {"video", ""},
             {"video", "/a.mid", "--picture", ""},
         }) {
        EXPECT_FALSE(std::holds_alternative<Cli>(parse(words))) << words[2];
    }
}

}  // namespace

namespace {

// The counterpart of render for play: the words come without the subcommand, and a refusal is
// recorded as a failure and gives default options back.
rhombel::play::PlayArgs play_args(std::vector<std::string> words) {
    words.insert(words.begin(), "play");
    auto r = parse(words);
    if (auto* e = std::get_if<CliExit>(&r)) {
        ADD_FAILURE() << "refused: " << e->err;
        return {};
    }
    return std::get<rhombel::play::PlayArgs>(std::move(std::get<Cli>(r).command.value));
}

TEST(Cli, PlayOptions) {
    // No words at all are a valid play line. What is set without being asked for is the delay of
    // 0.02, the volume of 0 dB and the default preset.
    const auto d = play_args({});
    EXPECT_FALSE(d.file || d.midi_in || d.osc_in || d.duration || d.list || d.silent || d.exclusive);
    EXPECT_EQ(d.delay, 0.02);
    EXPECT_EQ(d.volume, 0.0f);
    EXPECT_EQ(d.sound.preset, "default");

    const auto a = play_args({"song.mid", "--midi-in", "keys", "--osc-in", "0", "--list", "--delay", "0.05",
                              "--duration", "2.5", "--volume", "-6", "--silent", "--exclusive", "--seed", "3"});
    EXPECT_EQ(a.file, "song.mid");
    EXPECT_EQ(a.midi_in, "keys");
    // Port 0 is a value like any other. The comparison fails for an option that was not given, so
    // a 0 taken for "not set" would be noticed.
    EXPECT_EQ(a.osc_in, 0);
    EXPECT_TRUE(a.list && a.silent && a.exclusive);
    EXPECT_EQ(a.delay, 0.05);
    EXPECT_EQ(a.duration, 2.5);
    EXPECT_EQ(a.volume, -6.0f);
    // Loud or quiet past any use, but with a gain the player can still work with.
    EXPECT_EQ(play_args({"--volume", "700"}).volume, 700.0f);
    EXPECT_EQ(play_args({"--volume", "-1e38"}).volume, -1e38f);
    EXPECT_EQ(a.sound.seed, 3u);
    // The upper ends of both ranges, 65535 and 10, are allowed. A duration of -1 passes the parser
    // too when it is attached; as a separate word it would be taken for an option.
    EXPECT_EQ(play_args({"--osc-in", "65535", "--delay", "10", "--duration=-1"}).osc_in, 65535);
    // No delay is a delay (the player then plays with its output's shortest).
    EXPECT_EQ(play_args({"--delay", "0"}).delay, 0.0);

    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    // With 20 dB for each factor of ten, 700 dB is a gain of 1e35, which a 32-bit float can hold,
    // while 800 dB would be 1e40, past its largest value of about 3.4e38. In the other direction
    // the gain merely shrinks towards 0, so -1e38 is accepted above, and -1e39 is refused because
    // it is itself too large for a float. The duration of -inf stands here twice: as a separate
    // word it is taken as an option, attached it reaches the number check.
    const Case cases[] = {
        {{"play", "--volume", "inf"}, "error: --volume: 'inf' is not a finite number"},
        {{"play", "--volume", "NaN"}, "error: --volume: 'NaN' is not a finite number"},
        {{"play", "--volume", "1e39"}, "error: --volume: '1e39' is out of range for a volume in dB"},
        {{"play", "--volume", "1e308"}, "error: --volume: '1e308' is out of range for a volume in dB"},
        {{"play", "--volume", "1e38"}, "error: --volume: '1e38' is out of range for a volume in dB"},
        {{"play", "--volume", "800"}, "error: --volume: '800' is out of range for a volume in dB"},
        {{"play", "--volume=-1e39"}, "error: --volume: '-1e39' is out of range for a volume in dB"},
        {{"play", "--volume", "loud"}, "error: --volume: 'loud' is not a finite number"},
        {{"play", "--delay", "inf"}, "error: --delay: 'inf' is not a finite number"},
        {{"play", "--delay", "nan"}, "error: --delay: 'nan' is not a finite number"},
        {{"play", "--delay", "10.5"}, "error: --delay: '10.5' is more than 10 seconds"},
        {{"play", "--delay=-5"}, "error: --delay: '-5' is less than no delay (0 or more)"},
        {{"play", "--delay=-1e-300"}, "error: --delay: '-1e-300' is less than no delay (0 or more)"},
        {{"play", "--duration", "-inf"},
         "error: a value is required for '--duration' but none was supplied ('-inf' is taken as an option; write "
         "--duration=-inf to give it as the value)"},
        {{"play", "--duration=-inf"}, "error: --duration: '-inf' is not a finite number"},
        {{"play", "--duration", "NaN"}, "error: --duration: 'NaN' is not a finite number"},
        {{"play", "--osc-in", "65536"}, "error: --osc-in: '65536' is not a whole number from 0 to 65535"},
        {{"play", "--osc-in", "x"}, "error: --osc-in: 'x' is not a whole number from 0 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(refusal(c.words), c.first_line);
    }
}

TEST(Cli, PlayHelpListsItsOptionsThenTheSoundOptions) {
    auto r = parse({"play", "--help"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(r));
    const std::string help = std::get<CliExit>(r).out;
    EXPECT_NE(help.find("Stream to the sound card: MIDI from a port (e.g. a virtual cable) or a file"),
              std::string::npos)
        << help;
    std::size_t at = 0;
    // These names carry their value's placeholder and, where there is one, the default, so the
    // help is also checked for showing 0.02 and 0. The last entry is the first of the shared sound
    // options: finding it after --exclusive shows that play's own options come first.
    for (const char* option : {"--midi-in MIDI_IN", "--osc-in OSC_IN", "--list", "--delay DELAY=0.02",
                               "--duration DURATION", "--volume VOLUME=0", "--silent", "--exclusive", "-p,--preset"}) {
        const auto found = help.find(std::string("\n  ") + option, at);
        ASSERT_NE(found, std::string::npos) << option << " after " << at << " in\n" << help;
        at = found;
    }
    // The shared sound options in play's words: a play has no report and no render summary.
    EXPECT_EQ(help.find("report"), std::string::npos) << help;
    EXPECT_EQ(help.find("what a render did"), std::string::npos) << help;
    EXPECT_NE(help.find("the render time per block"), std::string::npos) << help;
}

}  // namespace
