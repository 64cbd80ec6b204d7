// The desktop program's start: the home-folder search on a scratch tree, the first
// window's geometry, the window command line, the font families, the frame step's
// arithmetic, the widgets' colours and the panic message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "rhombel/cli/window_cli.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel_core/midi/to_smf.hpp"
#include "rhombel/live/gui/base/fonts.hpp"
#include "rhombel/live/gui/base/frame_math.hpp"
#include "rhombel/live/gui/base/widgets.hpp"
#include "rhombel/product/version.hpp"
#include "rhombel/start/gui_main.hpp"
#include "rhombel/start/home.hpp"
#include "rhombel/threads/guard.hpp"
#include "rhombel/live/app/workers.hpp"

namespace rhombel {
namespace {

namespace fs = std::filesystem;
using live::KeyPress;
using live::gui::RawKey;

// A temporary folder of its own for one test, removed with all its content at the end of the
// scope. mkdtemp picks an unused name, so several can exist at once, even in one process.
class Scratch {
public:
    Scratch() {
        // mkdtemp writes the chosen letters over the six X's in place, so it needs a string that
        // can be changed.
        std::string t = (fs::temp_directory_path() / "rhombel-start-XXXXXX").string();
        root_ = ::mkdtemp(t.data());
    }
    ~Scratch() {
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program from inside a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Takes relative paths: an absolute one would replace the root instead of going under it.
    [[nodiscard]] fs::path operator/(const fs::path& p) const { return root_ / p; }
    void folder(const fs::path& p) const { fs::create_directories(root_ / p); }

private:
    fs::path root_;
};

TEST(HomeSearch, FindsTheFolderThatHoldsPresets) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // made under the scratch root
        const char* cwd;
        const char* program;
        const char* env_home;              // RHOMBEL_HOME, or null
        std::optional<const char*> found;  // relative to the root; nullopt: no home
    };
    // The rows follow the order of the search: the current folder, the program's folder and those
    // above it, RHOMBEL_HOME, then Documents. For a program in A/B/C/D/E/F the five folders looked
    // at are F, E, D, C and B, so presets in A/B is found while presets in A is one too far and
    // the search goes on to RHOMBEL_HOME. No result for a current folder that is itself a home
    // means that there is nothing to change to.
    const std::vector<Case> cases = {
        {"current folder is a home: nothing further",
         {"here/presets", "A/B/presets", "A/B/C/D/E/F"},
         "here",
         "A/B/C/D/E/F/prog",
         "env",
         std::nullopt},
        {"fourth folder above the program's",
         {"A/B/presets", "A/B/C/D/E/F", "cwd"},
         "cwd",
         "A/B/C/D/E/F/prog",
         nullptr,
         "A/B"},
        {"five folders at most", {"A/presets", "A/B/C/D/E/F", "cwd"}, "cwd", "A/B/C/D/E/F/prog", "env", "env"},
        {"tests/listen counts as a home", {"P/tests/listen", "cwd"}, "cwd", "P/prog", nullptr, "P"},
        {"current folder with tests/listen only",
         {"here/tests/listen", "bin"},
         "here",
         "bin/prog",
         "env",
         std::nullopt},
        {"RHOMBEL_HOME gets its presets folder made", {"cwd", "bin"}, "cwd", "bin/prog", "new/deep", "new/deep"},
        {"the Documents folder next", {"cwd", "bin"}, "cwd", "bin/prog", nullptr, "Documents/Rhombel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        // The folders must exist before the search, which looks at the disk.
        for (const char* f : c.folders) s.folder(f);
        HomeSearch search;
        search.current = s / c.cwd;
        search.program = s / c.program;
        if (c.env_home) search.env_home = s / c.env_home;
        search.documents = s / "Documents/Rhombel";
        // No row expects this folder, so a search that passed over Documents would fail the
        // comparison below.
        search.fallback = s / "fallback";
        const auto got = find_home(search);
        if (!c.found) {
            EXPECT_FALSE(got) << *got;
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, s / *c.found);
        // The rows for RHOMBEL_HOME and Documents made no presets folder themselves, so here
        // find_home must have created it, parents included, as for new/deep.
        EXPECT_TRUE(fs::is_directory(*got / "presets") || fs::is_directory(*got / "tests/listen"));
    }
}

TEST(HomeSearch, NoHomeWithoutAFolderOrWhenPresetsCannotBeMade) {
    Scratch s;
    s.folder("cwd");
    // The three empty values in the middle leave the program, RHOMBEL_HOME and Documents unset.
    // Without a program path the search gives nothing, although a fallback is named.
    HomeSearch search{s / "cwd", std::nullopt, std::nullopt, std::nullopt, s / "fallback"};
    EXPECT_FALSE(find_home(search));  // the program's path unreadable
    search.program = s / "bin/prog";
    search.env_home = s / "file";
    {
        // Opening for writing and closing at once leaves an empty plain file where RHOMBEL_HOME
        // points.
        std::FILE* f = std::fopen((s / "file").c_str(), "w");
        std::fclose(f);
    }
    // The failure ends the search and the fallback is not tried in its place. Once RHOMBEL_HOME is
    // unset, the same search reaches the fallback.
    EXPECT_FALSE(find_home(search));  // "presets" cannot be made under a file
    search.env_home.reset();
    EXPECT_EQ(find_home(search), s / "fallback");
}

TEST(WindowGeometry, FitsAndCentresInTheWorkArea) {
    struct Case {
        std::optional<WorkArea> area;
        float dpi;
        float width, height;
        std::optional<std::pair<float, float>> position;
    };
    // The area is first brought to 96 dpi, then 16 is taken off its width and 40 off its height,
    // and 1600 x 992 is centred in what is left. For 1920 x 1040 that gives (1904 - 1600) / 2 =
    // 152 and (1000 - 992) / 2 = 4. At 192 dpi 3840 x 2100 counts as 1920 x 1050, so the second
    // number is 9. With 1280 x 680 there is 640 of height left, and the width shrinks in
    // proportion. A tiny or unknown area gives the full size and no position.
    const std::vector<Case> cases = {
        {WorkArea{0, 0, 1920, 1040}, 96, 1600, 992, std::pair{152.0f, 4.0f}},
        {WorkArea{0, 0, 1280, 680}, 96, 1600 * 640.0f / 992, 640, std::pair{(1264 - 1600 * 640.0f / 992) / 2, 0.0f}},
        {WorkArea{0, 0, 3840, 2100}, 192, 1600, 992, std::pair{152.0f, 9.0f}},
        {WorkArea{0, 0, 100, 120}, 96, 1600, 992, std::nullopt},
        {WorkArea{0, 0, 1920, 1040}, 72, 1600, 992, std::pair{152.0f, 4.0f}},  // under 96 counts as 96
        {std::nullopt, 96, 1600, 992, std::nullopt},
    };
    for (const Case& c : cases) {
        const WindowGeometry g = window_geometry(c.area, c.dpi);
        EXPECT_NEAR(g.width, c.width, 0.01);
        EXPECT_NEAR(g.height, c.height, 0.01);
        // Asserted, because the position is read below whenever the row has one.
        ASSERT_EQ(g.position.has_value(), c.position.has_value());
        if (c.position) {
            EXPECT_NEAR(g.position->first, c.position->first, 0.01);
            EXPECT_NEAR(g.position->second, c.position->second, 0.01);
        }
    }
    // The second row again in plain numbers, so that the formula written in the table is itself
    // checked: 1600 * 640 / 992 is 1032.26, and (1264 - 1032.26) / 2 is 115.87.
    EXPECT_NEAR(window_geometry(WorkArea{0, 0, 1280, 680}, 96).width, 1032.26, 0.01);
    EXPECT_NEAR(window_geometry(WorkArea{0, 0, 1280, 680}, 96).position->first, 115.87, 0.01);
}

// Puts a program name in front, as in a real argument vector, so tests give just the words after
// it. The result holds either the options read or the text and code to exit with.
std::variant<live::LiveArgs, CliExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/bin/rhombel");
    return parse_window_command_line(words);
}

TEST(WindowCommandLine, ReadsTheStartOptions) {
    auto none = parse({});
    ASSERT_TRUE(std::holds_alternative<live::LiveArgs>(none));
    const auto& a = std::get<live::LiveArgs>(none);
    EXPECT_FALSE(a.midi_file);
    // Compared exactly, as the default must be the same double as the literal 0.02.
    EXPECT_EQ(a.delay, 0.02);
    EXPECT_EQ(a.osc_in, 9317);
    EXPECT_FALSE(a.silent || a.exclusive || a.midi_out || a.settings || a.home || a.host_rate);
    EXPECT_EQ(a.sound.preset, "default");

    auto some = parse({"song.mid", "--delay", "0.005", "--osc-in", "0", "--silent", "--exclusive", "--midi-in", "",
                       "--midi-out", "Synth", "-p", "Jazz", "--settings", "s.json"});
    ASSERT_TRUE(std::holds_alternative<live::LiveArgs>(some));
    const auto& b = std::get<live::LiveArgs>(some);
    EXPECT_EQ(b.midi_file, fs::path("song.mid"));
    EXPECT_EQ(b.delay, 0.005);
    EXPECT_EQ(b.osc_in, 0);
    EXPECT_TRUE(b.silent && b.exclusive);
    // An empty value is kept as a given one, which differs from leaving the option out.
    EXPECT_EQ(b.midi_in, "");
    EXPECT_EQ(b.midi_out, "Synth");
    EXPECT_EQ(b.sound.preset, "Jazz");
    EXPECT_EQ(b.settings, fs::path("s.json"));
    // The = form is needed here, since a separate word -1 would be taken as an option.
    EXPECT_EQ(std::get<live::LiveArgs>(parse({"--delay=-1"})).delay, -1.0);
    EXPECT_EQ(std::get<live::LiveArgs>(parse({"--osc-in", "65535"})).osc_in, 65535);
}

TEST(WindowCommandLine, HelpAndVersionGoToTheOutputRefusalsEndWithTwo) {
    struct Case {
        std::vector<std::string> words;
        std::string starts;
    };
    for (const Case& c : std::vector<Case>{{{"--help"}, "The player in a window of its own"},
                                           {{"-h"}, "The player in a window of its own"},
                                           {{"--version"}, "rhombel 1.1.0 (build "},
                                           {{"-V"}, "rhombel 1.1.0 (build "}}) {
        auto r = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(r)) << c.words[0];
        const auto& e = std::get<CliExit>(r);
        // Asking for help or the version is no error: the code is 0, the text goes to the output
        // and the error text stays empty.
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.out.starts_with(c.starts)) << e.out;
        EXPECT_EQ(e.err, "");
    }
    EXPECT_NE(std::get<CliExit>(parse({"--help"})).out.find("Usage: rhombel [OPTIONS] [FILE]"), std::string::npos);
    // Named as started, with the version text the command-line tool and the About box show.
    EXPECT_EQ(std::get<CliExit>(parse_window_command_line({"./build/rhombel-dev", "-V"})).out,
              fmt::format("rhombel-dev {}\n", version()));
    // An empty program name falls back to "rhombel".
    EXPECT_EQ(std::get<CliExit>(parse_window_command_line({"", "-V"})).out, fmt::format("rhombel {}\n", version()));

    // Each row gives just the start of the error. Where it is a bare "error:" the rest of the
    // wording is left open, and what counts is that the words are refused.
    const std::vector<Case> cases = {
        {{"--osc-in", "70000"}, "error: --osc-in: '70000' is not a whole number from 0 to 65535"},
        {{"--osc-in", "x"}, "error: --osc-in: 'x' is not a whole number from 0 to 65535"},
        {{"--osc-in", "-1"}, "error:"},
        {{"--delay", "soon"}, "error: --delay: 'soon' is not a number"},
        {{"a.mid", "b.mid"}, "error: unexpected argument \"b.mid\""},
        {{"--bogus"},
         "error: unrecognized option \"--bogus\" (a file whose name begins with \"-\" is given as ./--bogus, or "
         "after --)"},
        {{"-song.mid"}, "error: unrecognized option \"-song.mid\""},
        {{"--silent", ""}, "error: unexpected argument \"\" (--silent takes no value)"},
        {{"--silent=maybe"},
         "error: --silent: 'maybe' is neither true nor false (a switch takes true, false, on, off, yes, no, 1 or 0)"},
        {{"--delay"}, "error:"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<CliExit>(r)) << c.words[0];
        const auto& e = std::get<CliExit>(r);
        // Every refusal exits with 2, which sets it apart from help and version, and carries the
        // usage line and the hint to --help as well.
        EXPECT_EQ(e.code, 2);
        EXPECT_TRUE(e.err.starts_with(c.starts)) << e.err;
        if (c.starts.starts_with("error:")) {
            EXPECT_NE(e.err.find("Usage: rhombel [OPTIONS] [FILE]"), std::string::npos) << e.err;
            EXPECT_NE(e.err.find("For more information, try '--help'."), std::string::npos);
        }
    }
    // The help lists the options in their order.
    const std::string help = std::get<CliExit>(parse({"--help"})).out;
    std::size_t at = 0;
    for (const char* o : {"FILE", "--midi-in", "--delay DELAY=0.02", "--osc-in OSC_IN=9317", "--silent", "--exclusive",
                          "--midi-out", "--preset", "--preset-file", "--space", "--set", "--curve", "--quality",
                          "--seed", "--verbose", "--settings"}) {
        // Each search starts where the previous name was found, so a name that stands only before
        // its predecessor is not found and the test fails.
        const std::size_t next = help.find(o, at);
        ASSERT_NE(next, std::string::npos) << o << " after " << at << "\n" << help;
        at = next;
    }
    EXPECT_EQ(help.find("Windows"), std::string::npos);
    EXPECT_EQ(help.find("%APPDATA%"), std::string::npos);
    // The file opens stopped, as the status line then says; the help says so too.
    EXPECT_NE(help.find("MIDI file to open at start, stopped: Play or Space plays it"), std::string::npos) << help;
}

// Every option that takes a value reads it as the command-line tool's options do. "--name="
// with nothing after the "=" gives the option the empty text, taken or refused as "--name ''"
// is; the file named after it stays the file. A separate word that begins with "-" is an
// option, not the value ("--x" always, "-5" but for the options that take negative numbers):
// the refusal names the form that gives the value, and that form does.
TEST(WindowCommandLine, EveryOptionReadsItsValueOneWay) {
    struct Case {
        std::string option;
        std::string answer;     // the refusal's first line, or "parsed"
        bool negative = false;  // "-5" as the next word is the value
    };
    // One row for each option that takes a value, named without its dashes. The answer is what an
    // empty value leads to, and the flag marks the two options, curve and picture-position, that
    // accept -5 as a separate word.
    const std::vector<Case> cases = {
        {"midi-in", "parsed"},
        {"delay", "error: --delay: '' is not a number"},
        {"osc-in", "error: --osc-in: '' is not a whole number from 0 to 65535"},
        {"midi-out", "parsed"},
        {"preset", "parsed"},
        {"preset-file", "parsed"},
        {"space", "parsed"},
        {"set", "parsed"},
        {"curve", "parsed", true},
        {"quality", "error: --quality: '' is not one of draft, regular, final"},
        {"seed", "error: --seed: '' is not an unsigned 64-bit number"},
        // The choices are written to it.
        {"settings", "error: --settings: an empty path"},
        {"make-video", "parsed"},
        {"title", "parsed"},
        {"second-line", "parsed"},
        {"colors", "parsed"},
        {"shape", "parsed"},
        {"folder", "parsed"},
        {"tag", "parsed"},
        {"end-card", "parsed"},
        {"progress-bar", "parsed"},
        {"picture", "parsed"},
        {"picture-position", "error: --picture-position: '' is not a whole number", true},
        {"note-color", "parsed"},
        {"reply-port", "error: --reply-port: '' is not a whole number from 0 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--" + c.option + "=");
        // The two spellings of an empty value, attached with = and as a separate empty word, must
        // lead to the same answer.
        for (const std::vector<std::string>& given :
             {std::vector<std::string>{"--" + c.option + "="}, std::vector<std::string>{"--" + c.option, ""}}) {
            // The video's options go with --make-video.
            std::vector<std::string> words = {"--make-video", "/s.mid"};
            // Here the option under test is --make-video itself, so it is not given a first time
            // in front.
            if (c.option == "make-video") words.clear();
            words.insert(words.end(), given.begin(), given.end());
            // A file name follows the option to show that an empty value does not make the option
            // take the next word instead.
            words.push_back("song.mid");
            const auto r = parse(words);
            if (const auto* e = std::get_if<CliExit>(&r)) {
                // The usage text follows on later lines, so only the first line is compared.
                EXPECT_EQ(e->err.substr(0, e->err.find('\n')), c.answer);
            } else {
                EXPECT_EQ(c.answer, "parsed");
                EXPECT_EQ(std::get<live::LiveArgs>(r).midi_file, fs::path("song.mid"));
            }
        }
        for (const std::string value : {"--x", "-5"}) {
            const std::vector<std::string> lead = c.option == "make-video"
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"--make-video", "/s.mid"};
            std::vector<std::string> apart = lead, attached = lead;
            apart.insert(apart.end(), {"--" + c.option, value, "song.mid"});
            attached.insert(attached.end(), {"--" + c.option + "=" + value, "song.mid"});
            // Turns either outcome into one line of text, so that a refusal and a success can be
            // compared in the same way.
            const auto first_line = [&](const std::vector<std::string>& words) {
                const auto r = parse(words);
                const auto* e = std::get_if<CliExit>(&r);
                return e ? e->err.substr(0, e->err.find('\n')) : std::string("parsed");
            };
            if (value == "-5" && c.negative) {
                EXPECT_EQ(first_line(apart), "parsed");
                EXPECT_EQ(first_line(attached), "parsed");
                continue;
            }
            // The element just after the lead words is the attached form, for example --delay=-5,
            // and the message must suggest exactly that.
            EXPECT_EQ(first_line(apart), "error: a value is required for '--" + c.option +
                                             "' but none was supplied ('" + value + "' is taken as an option; write " +
                                             attached[lead.size()] + " to give it as the value)");
            // The attached form may still be refused for its value, as --delay=--x is no number.
            // What must not come back is the complaint that the value looks like an option.
            EXPECT_EQ(first_line(attached).find("is taken as an option"), std::string::npos) << attached[lead.size()];
        }
    }
    // The form named gives the value: a settings file named "--silent", the sound not silent.
    const auto named = std::get<live::LiveArgs>(parse({"--settings=--silent"}));
    EXPECT_EQ(named.settings, fs::path("--silent"));
    EXPECT_FALSE(named.silent);
    EXPECT_EQ(std::get<live::LiveArgs>(parse({"--midi-in=-5"})).midi_in, "-5");
    // The refusal names the option as it was typed, -p, but suggests the long form --preset=-x.
    const auto one_letter = parse({"-p", "-x"});
    ASSERT_TRUE(std::holds_alternative<CliExit>(one_letter));
    EXPECT_TRUE(std::get<CliExit>(one_letter)
                    .err.starts_with("error: a value is required for '-p' but none was supplied ('-x' is taken as an "
                                     "option; write --preset=-x"))
        << std::get<CliExit>(one_letter).err;
    // Builds the real option list and looks up each name in the table, so an option added without
    // a row here makes the test fail.
    CLI::App app;
    WindowCli cli;
    cli.augment_args(app);
    for (const CLI::Option* o : app.get_options()) {
        // The file argument has no dashes, and a switch expects no value, so neither needs a row.
        if (o->get_positional() || o->get_items_expected_max() == 0) continue;
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) {
            return c.option == o->get_single_name();
        })) << o->get_single_name();
    }
}

// --delay: a value that is no finite number is refused as any other bad option is; one
// out of the delay's range starts the player at the nearest delay the delay buttons give.
THREADED_TEST(WindowCommandLine, DelayIsRefusedOrBroughtIntoRange) {
    struct Case {
        const char* value;
        const char* refused;  // the start of the error, or null
        double seconds;       // the player's delay otherwise
    };
    const Case cases[] = {
        {"nan", "error: --delay: 'nan' is not a finite number", 0},
        {"inf", "error: --delay: 'inf' is not a finite number", 0},
        {"-inf", "error: --delay: '-inf' is not a finite number", 0},
        {"1e9", nullptr, 2.0},
        {"3", nullptr, 2.0},
        {"-1", nullptr, 0.02},  // the shared output's floor
        {"0.5", nullptr, 0.5},
    };
    // One folder serves all rows, and the settings file named in it does not exist when the first
    // player starts.
    Scratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is attached with = because -inf and -1 would otherwise be taken as options.
        auto parsed = parse({std::string("--delay=") + c.value, "--silent", "--osc-in", "0", "--settings",
                             (scratch / "settings.json").string()});
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
            const auto& e = std::get<CliExit>(parsed);
            EXPECT_EQ(e.code, 2);
            EXPECT_TRUE(e.err.starts_with(c.refused)) << e.err;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<live::LiveArgs>(parsed));
        live::Hooks hooks;
        // The hook hands the player a ClickEngine whatever is asked for, so no real engine is
        // built for a test about the delay.
        hooks.build = [](const EngineSpec&, double) -> rhombel_core::Result<live::EnginePtr> {
            return live::EnginePtr(
                std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
        };
        auto made = live::App::make(std::get<live::LiveArgs>(parsed), std::move(hooks));
        ASSERT_TRUE(made) << made.error();
        // The first star opens the result and the second the pointer inside it, so `made` has to
        // outlive this reference.
        const live::App& app = **made;
        EXPECT_NEAR(app.delay_seconds, c.seconds, 1e-9);
        ASSERT_TRUE(app.player);
        // The player keeps its lead in samples: at a clock rate of 48000, half a second would be
        // 24000. One sample either way is allowed for rounding.
        EXPECT_NEAR(static_cast<double>(app.player->ahead), c.seconds * app.player->clock->rate, 1.0);
    }
}

// Two messages at start are both seen: the kept preset that is gone, then the file
// named on the command line.
THREADED_TEST(WindowCommandLine, TheStartsMessagesAllStay) {
    Scratch scratch;
    // The smallest useful song: note 38 goes on and later off again.
    const std::vector<rhombel_core::midi::SmfEvent> events = {{0, 0, rhombel_core::midi::EventKind::NoteOn(38, 100)},
                                                              {960, 0, rhombel_core::midi::EventKind::NoteOff(38)}};
    const auto bytes = rhombel_core::midi::to_smf(events);
    std::ofstream(scratch / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The settings name a preset file that was not created, so the start has to report it as gone.
    // The message shows its bare name, without folder or extension.
    std::ofstream(scratch / "settings.json")
        << "{\n  \"preset\": \"file:" << (scratch / "Gone.json").string() << "\",\n  \"version\": 1\n}\n";
    auto parsed = parse({(scratch / "song.mid").string(), "--silent", "--osc-in", "0", "--settings",
                         (scratch / "settings.json").string()});
    ASSERT_TRUE(std::holds_alternative<live::LiveArgs>(parsed));
    live::Hooks hooks;
    hooks.build = [](const EngineSpec&, double) -> rhombel_core::Result<live::EnginePtr> {
        return live::EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
    };
    auto made = live::App::make(std::get<live::LiveArgs>(parsed), std::move(hooks));
    ASSERT_TRUE(made) << made.error();
    // The status is one text that holds the messages in the order they arose: the missing preset,
    // the preset used in its place, then the opened file. A later message that replaced the
    // earlier ones would fail here.
    EXPECT_EQ((*made)->status,
              "The preset \u201cGone\u201d isn't there any more. Rhombel starts on Vororor Ida. Opened song.mid. Click "
              "Play (or press Space) to hear it.");
}

// The numbers given are columns and rows. In the first text the description starts after 22
// characters, so at 40 columns its further lines are indented by 22 and have 18 left: "note
// arriving and" takes 17 and the next word goes down a line.
TEST(BoxText, WrapsToTheColumnsAndCutsToTheRows) {
    // An option's description goes on under its start; a plain line under its own indent.
    EXPECT_EQ(box_text("  --delay DELAY=0.02  Seconds between a note arriving and being heard\n\nUsage: x\n", 40, 10),
              "  --delay DELAY=0.02  Seconds between a\n"
              "                      note arriving and\n"
              "                      being heard\n"
              "\n"
              "Usage: x\n");
    // A word longer than the line first moves to a line of its own and is then cut at the column
    // limit, here after 20 letters.
    EXPECT_EQ(box_text("a word longerthanthewholeline", 20, 10), "a word\nlongerthanthewholeli\nne\n");
    EXPECT_EQ(box_text("short", 20, 10), "short\n");
    // Too many lines: the last row says where the whole text is.
    const std::string cut = box_text("1\n2\n3\n4\n5\n", 80, 3);
    // Of five lines in three rows the first two stay, and the last row is given up to the notice.
    EXPECT_TRUE(cut.starts_with("1\n2\n... (the whole text")) << cut;
    // The real help fits a 1920 x 1080 screen's box.
    const std::string help = std::get<CliExit>(parse({"--help"})).out;
    const std::string boxed = box_text(help, 200, 50);
    std::size_t lines = 0;
    // Goes from one line break to the next, measuring the line between them and counting it.
    for (std::size_t at = 0, next; (next = boxed.find('\n', at)) != std::string::npos; at = next + 1, ++lines)
        EXPECT_LE(next - at, 200u) << boxed.substr(at, next - at);
    EXPECT_LE(lines, 50u);
    // --settings is the last option in the help, so finding it shows that the end was not cut off
    // to fit the rows.
    EXPECT_NE(boxed.find("--settings"), std::string::npos);
}

TEST(WindowFonts, FamiliesFollowTheFacesFound) {
    using L = std::vector<std::string>;
    // The first flag stands for the "words" face and the second for "strong". Each list names just
    // the faces found, best first, and ends in "mono", so there is a face to fall back on in every
    // case.
    const auto none = live::gui::family_lists(false, false);
    EXPECT_EQ(none.proportional, (L{"mono"}));
    EXPECT_EQ(none.strong, (L{"mono"}));
    EXPECT_EQ(none.monospace, (L{"mono"}));
    const auto both = live::gui::family_lists(true, true);
    EXPECT_EQ(both.proportional, (L{"words", "mono"}));
    EXPECT_EQ(both.strong, (L{"strong", "words", "mono"}));
    EXPECT_EQ(both.monospace, (L{"mono"}));
    const auto strong_only = live::gui::family_lists(false, true);
    EXPECT_EQ(strong_only.proportional, (L{"mono"}));
    // Without "words" the strong list skips straight to "mono" and does not name a face that is
    // missing.
    EXPECT_EQ(strong_only.strong, (L{"strong", "mono"}));
    // This machine has Debian's DejaVu faces (a build dependency): each face is found.
    const auto faces = live::gui::Faces::find();
    EXPECT_TRUE(faces.words && faces.strong && faces.mono);
}

TEST(FrameStep, ScaleFollowsTheWindowSize) {
    struct Case {
        float w, h;
        bool host;
        float s;
    };
    // The scale is the smaller of width / 1600 and height / 992, held between 0.4 and 4. So 1600 x
    // 496 gives 0.5 from its height, 100 x 100 is raised to 0.4, and 20000 x 20000 is lowered to
    // 4. In a host the full height is 938 instead of 992, which makes the same window 1.0 there
    // and about 0.946 outside.
    for (const Case& c : std::vector<Case>{{1600, 992, false, 1.0f},
                                           {3200, 1984, false, 2.0f},
                                           {1600, 496, false, 0.5f},
                                           {100, 100, false, 0.4f},
                                           {20000, 20000, false, 4.0f},
                                           {1600, 938, true, 1.0f},
                                           {1600, 938, false, 938.0f / 992}})
        EXPECT_FLOAT_EQ(live::gui::target_scale(c.w, c.h, c.host), c.s) << c.w << "x" << c.h;
    // A change of up to 0.002 keeps the old scale, so tiny differences in size do not rescale the
    // window. A larger one is taken over whole.
    EXPECT_EQ(live::gui::next_scale(1.0f, 1.002f), 1.0f);
    EXPECT_EQ(live::gui::next_scale(1.0f, 1.0021f), 1.0021f);
}

TEST(FrameStep, WheelStepsAndKeys) {
    // A turn is rounded to whole steps with halves going away from zero, so 1.5 gives 2. Any turn
    // but zero counts as at least one step in its direction: 0.2 gives 1 and -0.1 gives -1. Huge
    // values stop at the largest 32-bit number instead of overflowing.
    EXPECT_EQ(live::gui::wheel_steps(30 * 0.02), 1);
    EXPECT_EQ(live::gui::wheel_steps(10 * 0.02), 1);
    EXPECT_EQ(live::gui::wheel_steps(-2), -2);
    EXPECT_EQ(live::gui::wheel_steps(1.5), 2);
    EXPECT_EQ(live::gui::wheel_steps(-0.1), -1);
    EXPECT_EQ(live::gui::wheel_steps(0), 0);
    EXPECT_EQ(live::gui::wheel_steps(1e12), INT32_MAX);

    using K = KeyPress::Key;
    using live::CTRL;
    using live::SHIFT;
    using live::gui::translate_key;
    // Letters are passed on only with CTRL, in lower case even when SHIFT is held, and the
    // modifiers stay in the result. Without CTRL a letter gives nothing.
    EXPECT_EQ(translate_key(RawKey::Q, CTRL | SHIFT, false), (KeyPress{K::Char, U'q', CTRL | SHIFT}));
    EXPECT_EQ(translate_key(RawKey::R, CTRL, false), (KeyPress{K::Char, U'r', CTRL}));
    EXPECT_EQ(translate_key(RawKey::A, CTRL, false), (KeyPress{K::Char, U'a', CTRL}));
    EXPECT_FALSE(translate_key(RawKey::A, 0, false));
    EXPECT_FALSE(translate_key(RawKey::Q, 0, false));
    // With the last argument true Enter gives no key press, while the same key with false does.
    EXPECT_FALSE(translate_key(RawKey::Enter, 0, true));
    EXPECT_EQ(translate_key(RawKey::Enter, 0, false), (KeyPress{K::Enter, 0, 0}));
    EXPECT_EQ(translate_key(RawKey::Escape, CTRL, false), (KeyPress{K::Escape, 0, CTRL}));
    EXPECT_EQ(translate_key(RawKey::F6, 0, false), (KeyPress{K::F6, 0, 0}));
    EXPECT_FALSE(translate_key(RawKey::Other, 0, false));
    // Both control ranges are covered: the one below the space, and the one from 0x7F to 0x9F. The
    // space and 0xA0, the first characters after each, are not control characters.
    EXPECT_TRUE(live::gui::is_control(U'\n') && live::gui::is_control(0x7F) && live::gui::is_control(0x9F));
    EXPECT_FALSE(live::gui::is_control(U' ') || live::gui::is_control(0xA0));

    // 33 ms is about thirty frames a second. The second argument, when true, slows even a moving
    // window to 200 ms.
    EXPECT_EQ(live::gui::repaint_ms(true, false), 33);
    EXPECT_EQ(live::gui::repaint_ms(true, true), 200);
    EXPECT_EQ(live::gui::repaint_ms(false, false), 200);
}

TEST(FrameStep, EachMovingThingKeepsTheFastPace) {
    using live::gui::Motion;
    struct Case {
        const char* what;
        Motion m;
        bool moves;
    };
    // Starts from a still Motion and changes one thing, so each row proves that this thing alone
    // is enough to keep the window moving.
    auto with = [](auto set) {
        Motion m;
        set(m);
        return m;
    };
    const Case cases[] = {
        {"nothing", Motion{}, false},
        {"a voice sounds", with([](Motion& m) { m.voices = 1; }), true},
        {"a take is armed", with([](Motion& m) { m.take_state = 1; }), true},
        {"a take records", with([](Motion& m) { m.take_state = 2; }), true},
        {"a meter above the floor", with([](Motion& m) { m.meter = 0.00011f; }), true},
        {"a meter at the floor", with([](Motion& m) { m.meter = 0.0001f; }), false},
        {"a file plays", with([](Motion& m) { m.file_playing = true; }), true},
        {"a build is in flight", with([](Motion& m) { m.building = true; }), true},
        {"the file renders", with([](Motion& m) { m.rendering = true; }), true},
        {"a video is made", with([](Motion& m) { m.video = true; }), true},
        {"a rebuild is due", with([](Motion& m) { m.rebuild_due = true; }), true},
        {"slot A lights", with([](Motion& m) { m.slot_lights[0] = 0.01f; }), true},
        {"slot D lights", with([](Motion& m) { m.slot_lights[3] = 0.5f; }), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(live::gui::moves(c.m), c.moves) << c.what;
        // Ties the two functions together: what moves() finds is what picks the pace of the
        // repaint.
        EXPECT_EQ(live::gui::repaint_ms(live::gui::moves(c.m), false), c.moves ? 33 : 200) << c.what;
    }
}

// The repaint is counted from the frame's start: a frame's own work is part of the wait,
// so a 13 ms frame of a 33 ms repaint waits 20 ms, not 33.
TEST(FrameStep, RepaintWaitCountsFromTheFramesStart) {
    using namespace std::chrono;
    // Any fixed moment will do, as only the difference between the two times counts.
    const steady_clock::time_point start{seconds(100)};
    struct Case {
        microseconds spent;
        int repaint, wait;
    };
    // What is left is rounded to the nearest millisecond: 33 - 12.6 = 20.4 gives 20, and 33 - 12.4
    // = 20.6 gives 21. A frame that took as long as the repaint or longer waits 0, not a negative
    // time.
    for (const Case c :
         {Case{microseconds(0), 33, 33}, Case{milliseconds(13), 33, 20}, Case{microseconds(12600), 33, 20},
          Case{microseconds(12400), 33, 21}, Case{milliseconds(33), 33, 0}, Case{milliseconds(45), 33, 0},
          Case{milliseconds(13), 200, 187}})
        EXPECT_EQ(live::gui::wait_ms(start, start + c.spent, c.repaint), c.wait)
            << duration_cast<microseconds>(c.spent).count() << " us of " << c.repaint << " ms";
}

TEST(FrameStep, DelayReadsAsMillisecondsWithOneDecimal) {
    EXPECT_EQ(live::gui::delay_text(0.02), "20 ms");
    // 1200 samples at 44100 a second are 27.21 ms, shown with one decimal. Whole values drop the
    // decimal, and 25.05 rounds up to 25.1.
    EXPECT_EQ(live::gui::delay_text(1200.0 / 44100), "27.2 ms");
    EXPECT_EQ(live::gui::delay_text(0.015), "15 ms");
    EXPECT_EQ(live::gui::delay_text(0.02505), "25.1 ms");
    EXPECT_EQ(live::gui::delay_text(0), "0 ms");
}

TEST(Widgets, FaceAndBorderColours) {
    using live::gui::rgb;
    EXPECT_EQ(live::gui::face(rgb(0xF0F0F0), true, false), rgb(0xFFFFFF));
    EXPECT_EQ(live::gui::face(rgb(0xF0F0F0), false, true), rgb(0xFFFFFF));
    // With both flags set each channel rises by 44, so 0x32 becomes 0x5E. The second flag alone
    // adds 22, giving 0x48. Bright colours stop at 0xFF and do not wrap round, as 0xF0 + 22 would.
    EXPECT_EQ(live::gui::face(rgb(0x323C50), true, true), rgb(0x5E687C));
    EXPECT_EQ(live::gui::face(rgb(0x323C50), false, true), rgb(0x485266));
    // The face is made opaque whatever alpha came in: 7 becomes 255.
    EXPECT_EQ(live::gui::face(live::gui::Colour{1, 2, 3, 7}, false, false), (live::gui::Colour{1, 2, 3, 255}));
    // Colour and alpha are scaled together by seven tenths: 255 * 0.7 = 178.5, rounded to 179,
    // which is 0xB3.
    EXPECT_EQ(live::gui::dimmed_border(rgb(0xFF0000)), (live::gui::Colour{0xB3, 0, 0, 179}));
    const auto icon = live::gui::icon_pixels();
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    // Four bytes for each of the 256 x 256 pixels.
    EXPECT_EQ(icon.rgba.size(), 256u * 256 * 4);
}

TEST(PanicMessage, NamesThePlaceAndTheText) {
    // The pair is a title and a text. The text names the place, then gives the message on a line
    // of its own, and with an empty message the colon and the line break are left out too.
    EXPECT_EQ(panic_message("index out of range", "the thread \"rhombel build\""),
              (std::pair<std::string, std::string>{"Rhombel stopped",
                                                   "panicked at the thread \"rhombel build\":\nindex out of range"}));
    EXPECT_EQ(panic_message("", "the main thread").second, "panicked at the main thread");
}

// Kept outside the test because the report function captures nothing. Other threads add to it
// without a lock, which works because each of them is finished before the next one starts.
std::string reported;

THREADED_TEST(ThreadGuard, AFailingBodyEndsOnlyItsThread) {
    set_thread_failure_report([](std::string_view what, std::string_view thread) {
        reported += std::string(thread) + ": " + std::string(what) + ";";
    });
    // An exception that left a thread's function would end the whole process, so guarded has to
    // catch it and report it. Joining at once fixes the order of the reports.
    std::thread([] { guarded("one", [] { throw std::runtime_error("index out of range"); }); }).join();
    // A thrown number carries no message, so the report has an empty text after the thread's name.
    std::thread([] { guarded("two", [] { throw 7; }); }).join();
    {
        // A worker whose job fails still counts as done, and its owner goes on.
        live::Workers workers;
        // The job runs on another thread and its report is compared after this block, so it must
        // have come in by the time `workers` is destroyed.
        workers.start([] { throw std::runtime_error("no room"); });
    }
    // Takes the test's function out again, so that later failures in the process are not added to
    // `reported`.
    set_thread_failure_report(nullptr);
    EXPECT_EQ(reported, "one: index out of range;two: ;rhombel worker: no room;");
}

}  // namespace
}  // namespace rhombel
