/*
 * Takes the shared sound options from command line to parameter set. A CLI11 parser fills a
 * SoundArgs, chosen() turns its preset or preset file into layers of parameters, and adjust()
 * applies the space, sets and curves to a Params. Some tests go through parse(), others set the
 * fields directly and so reach the later checks without the parser. Error and help texts are
 * mostly compared whole, so rewording one means changing it here too.
 */
#include "rhombel/presets/sound_args.hpp"

#include <filesystem>
#include <fstream>

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using rhombel::Quality;
using rhombel::SoundArgs;
using rhombel_core::params::Params;

// Parses a command line (without the program name) into fresh options; the error is
// the parser's message.
rhombel_core::Result<SoundArgs> parse(std::vector<std::string> args) {
    SoundArgs sound;
    CLI::App app("test");
    // The parser writes into `sound` while it runs, so `sound` has to outlive the parse and is
    // returned only after it.
    sound.augment_args(app);
    // CLI11's vector overload of parse takes its arguments from the back, so {"-q", "draft"} has
    // to go in as {"draft", "-q"}.
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // CLI11 derives its help request from ParseError as well, so `--help` would come back as a
        // failure here too.
        return rhombel_core::fail_text(e.what());
    }
    return sound;
}

TEST(SoundArgs, Defaults) {
    const auto s = parse({});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->preset, "default");
    EXPECT_EQ(s->quality, Quality::Final);
    EXPECT_EQ(s->seed, 1u);
    EXPECT_FALSE(s->verbose);
    const auto chosen = s->chosen();
    ASSERT_TRUE(chosen);
    // Success holding an empty optional: "default" without a file names no preset to load, which
    // differs from a failed lookup.
    EXPECT_FALSE(chosen->has_value());
    Params p;
    ASSERT_TRUE(s->adjust(p));
    // With no space, set or curve given, adjust() must succeed and leave the set as it was.
    EXPECT_EQ(p, Params{});
}

TEST(SoundArgs, ParserValues) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    // Only what the parser itself decides. A seed must fit 64 unsigned bits: 18446744073709551615
    // is 2^64 - 1 and passes, one more does not. Preset names must be valid UTF-8: c3 a9 is a
    // whole character, a lone c3 lacks its second byte, and ff never occurs. The two-bar curve
    // passes because adjust() is what counts the bars; its `=` keeps the leading minus from
    // reading as an option.
    const Case cases[] = {
        {{"-q", "draft"}, true},
        {{"--quality", "regular"}, true},
        {{"-q", "Final"}, false},
        {{"-q", "best"}, false},
        {{"--seed", "18446744073709551615"}, true},
        {{"--seed", "-1"}, false},
        {{"--seed", "18446744073709551616"}, false},
        {{"--seed", "x"}, false},
        {{"-v"}, true},
        {{"--set", "gain=1", "--set", "gain=2"}, true},
        {{"--curve=-1,2"}, true},
        {{"-p", "Late Set"}, true},
        {{"-p", "Late Set\xff"}, false},
        {{"-p", "Late \xc3\xa9"}, true},
        {{"-p", "Late \xc3"}, false},
    };
    for (const auto& c : cases) {
        // `-v` stands alone, so the second argument is read only where there is one.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EQ(parse(c.args).has_value(), c.ok);
    }
    const auto s = parse({"--seed", "18446744073709551615", "-q", "draft", "-v", "--set", "a=1", "--set", "b=2"});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->seed, 18446744073709551615ull);
    EXPECT_EQ(s->quality, Quality::Draft);
    EXPECT_TRUE(s->verbose);
    // The order typed must survive parsing, since a later set of the same key wins in adjust().
    EXPECT_EQ(s->sets, (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(SoundArgs, HelpTexts) {
    SoundArgs sound;
    CLI::App app("test");
    sound.augment_args(app);
    EXPECT_EQ(app.get_description(), "Sound selection shared by `render` and `play`");
    struct Case {
        const char* option;
        const char* help;
    };
    const Case cases[] = {
        {"--preset-file",
         "Preset file (JSON: {\"base\": \"<preset>\", \"params\": {\"name\": value, ...}}): its params over its "
         "base, a built-in preset or default (when it names none). It takes the place of --preset; --space and --set "
         "apply after it"},
        {"--space",
         "A choice of the Space list (see `selections`): sets the reverb. It applies after the preset and before "
         "--set"},
        {"--set", "Override a preset parameter (key=value); repeatable"},
        {"--curve",
         "A knob's curve along the keyboard: eight bars, on C1 to C8, each the knob's shift on the keys there; "
         "repeatable. No knob takes a curve yet, so each is refused"},
        {"--quality",
         "A quality for the render report to name: draft, regular or final. The kit sounds the same, and takes "
         "the same time, at each"},
        {"--seed", "Seed for randomized variation (tuning scatter, body modes)"},
        {"--verbose",
         "Say what a render did on the error stream: notes, seconds of audio, time taken, peak and the level "
         "applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const CLI::Option* o = app.get_option(c.option);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->get_description(), c.help);
    }
    const std::string preset = app.get_option("--preset")->get_description();
    // Only the two ends are fixed, so the text between them can change without touching this test.
    EXPECT_TRUE(preset.starts_with("Built-in preset (")) << preset;
    EXPECT_TRUE(preset.ends_with("the product's, is `default`)")) << preset;
}

TEST(SoundArgs, CurveHelpNamesNoKnobAsNoneTakesOne) {
    // The help may name a knob only if its curve is taken: none is, so it names none.
    SoundArgs sound;
    CLI::App app("test");
    sound.augment_args(app);
    const std::string help = app.get_option("--curve")->get_description();
    EXPECT_NE(help.find("No knob takes a curve yet"), std::string::npos) << help;
    for (const auto& [spec, value] : Params().iter()) {
        const std::string name(spec->name);
        SCOPED_TRACE(name);
        // A plain substring search: a new parameter whose name happens to occur inside any word of
        // the help fails here too.
        EXPECT_EQ(help.find(name), std::string::npos);
        SoundArgs s;
        // Eight bars make the curve well formed, so the refusal is about the knob and not the
        // shape. Even a curve that shifts nothing is refused.
        s.curves = {name + "=0,0,0,0,0,0,0,0"};
        Params p;
        const auto r = s.adjust(p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "'" + name + "' takes no curve (no knob takes one yet)");
    }
}

TEST(SoundArgs, DefaultPresetNamesBecomeDefault) {
    for (const char* name : {"Vororor Ida", "vororor-ida", "VOROROR IDA", "First Kit", "first-kit", "FirstKit"}) {
        SCOPED_TRACE(name);
        const auto s = parse({"--preset", name});
        ASSERT_TRUE(s);
        EXPECT_EQ(s->preset, "default");
    }
    const auto other = parse({"-p", "late set"});
    ASSERT_TRUE(other);
    // Other names stay as typed, case included; matching them to a built-in is left to chosen().
    EXPECT_EQ(other->preset, "late set");
}

TEST(SoundArgs, ChosenPresets) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("rhombel-sound-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = (dir / "p.json").string();
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before chosen() reads it.
    std::ofstream(file) << R"({"params": {"gain": 2}})";
    const auto own_base = (dir / "own.json").string();
    std::ofstream(own_base) << R"({"base": "nope"})";

    SoundArgs s;
    s.preset = "late set";
    auto built_in = s.chosen();
    ASSERT_TRUE(built_in);
    ASSERT_TRUE(built_in->has_value());
    EXPECT_EQ((*built_in)->layers[0].params.get("kick_size"), 18);

    s.preset_file = file;  // a built-in named: the file's base is "default"
    auto with_file = s.chosen();
    ASSERT_TRUE(with_file) << with_file.error();
    EXPECT_EQ((*with_file)->layers[0].params.get("gain"), 2);
    // 22 is the default's value. Late Set's 18 here would mean that `preset` still counted beside
    // the file.
    EXPECT_EQ((*with_file)->layers[0].params.get("kick_size"), 22);

    s.preset = "no such kit";  // no built-in: the preset text is the base
    EXPECT_EQ(s.chosen().error(), "unknown preset 'no such kit' (see `rhombel-cli presets`)");
    s.preset = "default";
    s.preset_file = own_base;
    // A base written in the file is the one looked up, so the error names it and not `preset`.
    EXPECT_EQ(s.chosen().error(), "unknown preset 'nope' (see `rhombel-cli presets`)");
    s.preset_file = (dir / "missing.json").string();
    EXPECT_EQ(s.chosen().error(), "cannot read preset file " + *s.preset_file + ": No such file or directory");

    // A file's base may name a built-in preset by any name --preset takes for it; its
    // params then go over that preset's, whatever --preset says.
    struct Base {
        const char* base;
        const char* knob;
        double value;
    };
    const Base bases[] = {
        {"Late Set", "kick_size", 18},
        {"late-set", "kick_size", 18},
        {"LATE SET", "kick_ring", 2},
        {"Open Kit", "drum_ring", 1.8},  // a former name
        // The product's default preset is the core default, as a file's "default" is
        // (Warehouse has a room).
        {"Vororor Ida", "reverb_amount", 0},
        {"first kit", "reverb_amount", 0},
        {"default", "reverb_amount", 0},
    };
    const auto based = (dir / "based.json").string();
    for (const Base& b : bases) {
        SCOPED_TRACE(b.base);
        // Opening truncates, so each round replaces the previous base at the same path.
        std::ofstream(based) << nlohmann::json{{"base", b.base}, {"params", {{"gain", 2}}}}.dump();
        // Both presets must give the same result. A Warehouse that leaked through would show in
        // the rows expecting no reverb.
        for (const char* preset : {"default", "Warehouse"}) {
            SoundArgs f;
            f.preset = preset;
            f.preset_file = based;
            const auto read = f.chosen();
            ASSERT_TRUE(read) << read.error();
            // An exact comparison: 1.8 must come back as the same double, not rounded through a
            // float.
            EXPECT_EQ((*read)->layers[0].params.get(b.knob), b.value);
            EXPECT_EQ((*read)->layers[0].params.get("gain"), 2);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SoundArgs, AdjustOrderAndMessages) {
    struct Case {
        std::optional<std::string> space;
        std::vector<std::string> sets;
        std::vector<std::string> curves;
        const char* error;
    };
    // Rows with two faults fix the order of the checks. "Nowhere" is reported before the broken
    // set, so the space goes first, and "kick_ring=1,2" fails on its bar count before the knob is
    // refused. The "GAIN" row shows that keys are case-sensitive.
    const Case cases[] = {
        {"Nowhere", {"broken"}, {}, "no space called 'Nowhere' (see `rhombel-cli selections`)"},
        {{}, {"broken"}, {}, "expected key=value, got 'broken'"},
        {{}, {"gain=1=2"}, {}, "invalid number in 'gain=1=2'"},
        {{}, {"GAIN=1"}, {}, "unknown parameter 'GAIN' (see `rhombel-cli params`)"},
        {{}, {"gain=99"}, {}, "parameter 'gain' = 99 out of range [-40, 12]"},
        {{}, {"gain=1"}, {"kick_ring=1,2,3,4,5,6,7,8"}, "'kick_ring' takes no curve (no knob takes one yet)"},
        {{}, {}, {"kick_ring=1,2"}, "a curve has 8 bars (C1 to C8): 'kick_ring=1,2'"},
        {{}, {}, {"kick_ring"}, "expected knob=b1,...,b8, got 'kick_ring'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        SoundArgs s;
        s.space = c.space;
        s.sets = c.sets;
        s.curves = c.curves;
        Params p;
        const auto r = s.adjust(p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    SoundArgs s;
    s.space = "cavern";
    // Blanks around key and value are dropped, and sets apply in order, so kick_size passes
    // through 18 and ends at 20.
    s.sets = {" gain = 3 ", "kick_size=18", "kick_size=20"};
    Params p;
    ASSERT_TRUE(s.adjust(p));
    EXPECT_EQ(p.get("gain"), 3);
    EXPECT_EQ(p.get("kick_size"), 20);
    // Only the direction is checked, so the space's exact reverb can be retuned freely.
    EXPECT_GT(p.get("reverb_amount"), 0);
}

}  // namespace
