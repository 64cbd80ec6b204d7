// The MIDI box's start folder, title and places over small folder trees, and the box
// program's argument vectors, answers and signals with a recording stand-in for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/threaded.hpp"
#include "rhombel/browse/browse.hpp"

namespace rhombel::browse {
namespace {

namespace fs = std::filesystem;

// Every box ends with this process.
const std::string PARENT = "--parent=" + std::to_string(::getpid());

// A scratch folder tree under the system's temporary directory. The constructor clears and creates
// the root, dir and file add to it on disk, and the destructor deletes it. The root is named by
// process id, so two test processes can run side by side, but two trees within one process would
// share one root: the second constructor would wipe the first tree, and whichever ends first takes
// both away. FakeBox holds a tree as well, so at most one of either may be alive at a time.
class Tree {
public:
    Tree() {
        root_ = fs::temp_directory_path() / ("rhombel-browse-" + std::to_string(::getpid()));
        // A run that was killed leaves its folder behind, and process ids come round again, so the
        // root is emptied before use. Removing a path that does not exist is no error.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Tree() { fs::remove_all(root_); }
    fs::path dir(const std::string& rel) const {
        // Missing parents are made too and a folder already there is kept, so nested names and
        // repeated calls both work.
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    fs::path file(const std::string& rel) const {
        fs::create_directories((root_ / rel).parent_path());
        // The parent folders come first because a stream does not create them. The temporary
        // stream is closed at the end of the statement, so the file is complete on disk when its
        // path is returned. It has no execute permission, which the box program test relies on.
        std::ofstream(root_ / rel) << "x";
        return root_ / rel;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Names are compared as numbers, not as text: of "+7" and "6" the first wins, though "+" sorts
// before "6". A name counts when it is digits with at most one plus sign. A minus, a blank, hex,
// an exponent or a second sign rules it out, and so does 4294967296, one more than 32 unsigned
// bits hold.
TEST(NewestSongs, TakesTheHighestNumberedFolder) {
    const struct {
        std::vector<std::string> dirs;
        std::vector<std::string> files;
        const char* newest;  // "" for none
    } cases[] = {
        {{"2024", "2025", "notes", "+7"}, {}, "2025"},
        {{"+7", "6"}, {}, "+7"},
        {{"-3", " 4", "4 ", "0x9", "1e3", "++1"}, {}, ""},
        {{"4294967295", "4294967296"}, {}, "4294967295"},
        {{"3"}, {"9"}, "3"},  // a file named by a number is no folder
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        Tree t;
        for (const auto& d : c.dirs) t.dir("a/" + d);
        for (const auto& f : c.files) t.file("a/" + f);
        // Made even when a row lists nothing, so the last row looks into an empty folder; the
        // missing folder is the separate check after the loop.
        fs::create_directories(t.root() / "a");
        auto got = newest_songs(t.root() / "a");
        // An empty string's first character is its terminator, so this tells the rows that expect
        // no folder. The message may read *got because it is evaluated only when the check fails,
        // and then got holds a path.
        if (*c.newest == 0) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            // An assertion rather than an expectation, because the next line reads through got.
            ASSERT_TRUE(got.has_value()) << c.newest;
            EXPECT_EQ(got->filename(), c.newest);
        }
    }
    EXPECT_FALSE(newest_songs("/no/such/folder").has_value());
}

// The start folder is the first of these that exists: the kept folder, the archive (down to its
// newest numbered folder), the loaded file's folder, the working folder. The checks without an
// archive must run before the archive is created further down.
TEST(MidiKind, StartFolderTitleAndPlaces) {
    Tree t;
    const fs::path docs = t.dir("docs");
    const fs::path archive = docs / "Lyrandel" / "midi_archive";
    const fs::path cwd = t.dir("work");
    const fs::path kept = t.dir("kept");
    const fs::path loaded = t.file("songs/a.mid");

    // No archive.
    {
        auto k = midi_kind(std::nullopt, std::nullopt, docs, cwd);
        EXPECT_EQ(k.folder, cwd);
        EXPECT_EQ(k.title, "Open MIDI");
        EXPECT_TRUE(k.places.empty());
        EXPECT_EQ(midi_kind(std::nullopt, loaded, docs, cwd).folder, loaded.parent_path());
        EXPECT_EQ(midi_kind(std::nullopt, "nowhere/a.mid", docs, cwd).folder, cwd);
        EXPECT_EQ(midi_kind(std::nullopt, std::nullopt, std::nullopt, std::nullopt).folder, std::nullopt);
        EXPECT_EQ(midi_kind(t.root() / "gone", std::nullopt, docs, cwd).folder, cwd);
    }
    fs::create_directories(archive);
    // The archive is not emptied between rows, so their order matters. The second row makes 2024
    // and 2025, the third puts 3 and 12 inside 2025 and so moves the start two levels down, with
    // 12 ahead of 3 as a number. The last row's kept folder 2024 exists only because of the
    // second. A kept folder inside the archive is titled by its path below it, one outside gets
    // the plain title.
    const struct {
        std::vector<std::string> song_dirs;
        std::optional<fs::path> kept;
        fs::path folder;
        const char* title;
    } cases[] = {
        {{}, std::nullopt, archive, "Open MIDI: Lyrandel songs"},
        {{"2024", "2025", "notes", "+7"}, std::nullopt, archive / "2025", "Open MIDI: Lyrandel songs, 2025"},
        {{"2025/3", "2025/12"}, std::nullopt, archive / "2025" / "12", "Open MIDI: Lyrandel songs, 2025/12"},
        {{}, kept, kept, "Open MIDI"},
        {{}, archive / "2024", archive / "2024", "Open MIDI: Lyrandel songs, 2024"},
    };
    for (const auto& c : cases) {
        for (const auto& d : c.song_dirs) fs::create_directories(archive / d);
        // A loaded file is passed in each row and never decides the folder: with an archive
        // present, its own folder is no longer reached.
        auto k = midi_kind(c.kept, loaded, docs, cwd);
        EXPECT_EQ(k.folder, c.folder);
        EXPECT_EQ(k.title, c.title);
        EXPECT_EQ(k.places, std::vector<fs::path>{archive});
        EXPECT_EQ(k.filters.size(), 2u);
        EXPECT_EQ(k.client, "{6B1F3C2E-8D4A-4F6B-9E21-5A7C0D3B9F41}");
    }
    // The kind as the box program is told it: the archive among the places.
    EXPECT_EQ(file_box_argv("/b/rhombel-box", midi_kind(kept, std::nullopt, docs, cwd)),
              (std::vector<std::string>{"/b/rhombel-box", "file", "--title=Open MIDI", "--folder=" + kept.string(),
                                        "--filter=MIDI files|*.mid;*.midi", "--filter=All files|*.*",
                                        "--place=" + archive.string(), PARENT}));
}

// The form is "#" and exactly six hex digits in either case, two for each part: "#0a0B10" is 0a,
// 0B and 10, so 10, 11 and 16. A digit too few or too many, or one bad digit in the middle, gives
// no colour rather than a partly read one.
TEST(ParseColour, ReadsTheBoxProgramsForm) {
    const struct {
        const char* text;
        std::optional<Colour> colour;
    } cases[] = {
        {"#0a0B10", Colour{10, 11, 16}}, {"#ff0080", Colour{255, 0, 128}},
        {"#12345", std::nullopt},        {"#1234567", std::nullopt},
        {"#12g456", std::nullopt},       {"rgb(1,2,3)", std::nullopt},
        {"red", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_colour(c.text), c.colour) << c.text;
}

// Each setting is one word of its own, in a fixed order with the parent's id last. Parts that are
// not set are left out altogether, while the title is there in each row. The kind's client id is
// not passed on.
TEST(BoxArgv, OwnerStartFolderFiltersAndPlaces) {
    Kind midi{"/songs/2025",
              "{6B1F3C2E-8D4A-4F6B-9E21-5A7C0D3B9F41}",
              {{"MIDI files", "*.mid;*.midi"}, {"All files", "*.*"}},
              "Open MIDI",
              {"/songs", "/more songs"}};
    Kind bare{std::nullopt, "", {}, "-t", {}};
    // Words that look like options or hold a shell's characters stay inside their own word.
    Kind odd{"-x $(y)", "{C}", {{"Pictures", "*.jpg;*.png"}}, "--title=x", {"--place=z"}};
    // The owner's id is written in decimal: 0x2a00005 is 44040197. The second field adds --modal,
    // and a default Owner adds neither word.
    const Owner ours{0x2a00005, true};
    const Owner theirs{77, false};
    const struct {
        const Kind& kind;
        Owner by;
        std::vector<std::string> argv;
    } cases[] = {
        {midi,
         ours,
         {"box", "file", "--title=Open MIDI", "--folder=/songs/2025", "--filter=MIDI files|*.mid;*.midi",
          "--filter=All files|*.*", "--place=/songs", "--place=/more songs", "--owner=44040197", "--modal", PARENT}},
        {bare, theirs, {"box", "file", "--title=-t", "--owner=77", PARENT}},
        {bare, {}, {"box", "file", "--title=-t", PARENT}},
        {odd,
         {},
         {"box", "file", "--title=--title=x", "--folder=-x $(y)", "--filter=Pictures|*.jpg;*.png", "--place=--place=z",
          PARENT}},
    };
    for (const auto& c : cases) EXPECT_EQ(file_box_argv("box", c.kind, c.by), c.argv) << c.kind.title;

    EXPECT_EQ(colour_box_argv("box", Colour{255, 0, 128}, ours),
              (std::vector<std::string>{"box", "colour", "--title=Color", "--colour=#ff0080", "--owner=44040197",
                                        "--modal", PARENT}));
    // Each part is padded to two digits, so 1, 2, 3 becomes #010203.
    EXPECT_EQ(colour_box_argv("box", Colour{1, 2, 3}),
              (std::vector<std::string>{"box", "colour", "--title=Color", "--colour=#010203", PARENT}));
    EXPECT_EQ(message_box_argv("box", "Rhombel", "error: x\n\nUsage: y", std::chrono::seconds(60)),
              (std::vector<std::string>{"box", "message", "--title=Rhombel", "--text=error: x\n\nUsage: y",
                                        "--timeout=60", PARENT}));
    // An empty text still gives its word, "--text=", but a missing time limit gives no --timeout
    // at all.
    EXPECT_EQ(message_box_argv("box", "T", "", std::nullopt),
              (std::vector<std::string>{"box", "message", "--title=T", "--text=", PARENT}));
}

// A recording stand-in for the box program, set as the one to start: it writes its
// arguments (one a line) and its process id, brings itself to the front on SIGUSR1 by
// noting it, and answers as told once `go` allows (at once unless held).
class FakeBox {
public:
    FakeBox(const std::string& answer, int code, bool held = false) {
        program_ = tree_.root() / "rhombel-box";
        const std::string r = tree_.root().string();
        // The trap comes first, because an untrapped SIGUSR1 would end the script. The arguments
        // are gathered in args.tmp and then renamed, so a reader never finds a half-written args
        // file. The shell runs a trap once the current command ends, so the short sleep of a held
        // box also bounds how late "raised" is noted. The answer and the folder stand in single
        // quotes in the script and so must hold none themselves.
        std::ofstream(program_) << "#!/bin/sh\n"
                                << "trap 'echo raised >> \"" << r << "/raised\"' USR1\n"
                                << ": > '" << r << "/args.tmp'\n"
                                << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << r << "/args.tmp'; done\n"
                                << "mv '" << r << "/args.tmp' '" << r << "/args'\n"
                                << "echo $$ > '" << r << "/pid'\n"
                                << (held ? "while [ ! -e '" + r + "/go' ]; do sleep 0.02; done\n" : "")
                                << "printf '%s' '" << answer << "'\nexit " << code << "\n";
        fs::permissions(program_, fs::perms::owner_all);
        // This setting outlives the fake: the destructor puts DISPLAY back but not the program, so
        // a test that needs a box program sets its own.
        set_box_program(program_);
        // The value is copied before the variable is unset, since getenv's pointer need not stay
        // valid after that. An unset DISPLAY stays an empty optional, and the destructor then
        // leaves it unset.
        const char* d = std::getenv("DISPLAY");
        display_ = d ? std::optional<std::string>(d) : std::nullopt;
        ::unsetenv("DISPLAY");  // no owner is looked for
    }
    ~FakeBox() {
        if (display_) ::setenv("DISPLAY", display_->c_str(), 1);
    }
    // The recorded arguments, waiting up to 5 s for a box started on another thread.
    std::vector<std::string> args() const {
        const fs::path file = tree_.root() / "args";
        // 500 looks of 10 ms make the 5 s. If the file never comes, the list is empty, which the
        // raise test uses to see whether the box runs at all. An argument with a line break in it
        // would come back as two.
        for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // How often it was brought to the front so far.
    int raised() const {
        // Until the first signal the file does not exist and the count is 0. There is no waiting
        // here, so a caller that expects a signal polls.
        std::ifstream in(tree_.root() / "raised");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // The file's mere existence lets a held script go on, within about 20 ms; an unheld one does
    // not look for it.
    void go() const { std::ofstream(tree_.root() / "go") << ""; }
    const fs::path& program() const { return program_; }
    const Tree& tree() const { return tree_; }

private:
    Tree tree_;
    fs::path program_;
    std::optional<std::string> display_;
};

// Polls instead of blocking, so a lost answer fails the test rather than hanging it. The outer
// optional of try_recv says whether an answer has come; for a file or colour box the answer is
// itself an optional, empty for none. The T{} after 5 s could equal an expected "none", but the
// failure has been recorded by then.
template <class T>
T wait_answer(Asked<T>& asked) {
    for (int i = 0; i < 500; ++i) {
        if (auto a = asked.try_recv()) {
            EXPECT_FALSE(asked.try_recv().has_value());  // exactly one answer
            return *a;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no answer within 5 s";
    return T{};
}

TEST(BoxProgram, TheOneSetWhenItRunsElseBesideTheProgram) {
    Tree t;
    const fs::path plain = t.file("plain");  // not executable
    const fs::path runs = t.file("runs");
    fs::permissions(runs, fs::perms::owner_all);
    set_box_program(runs);
    EXPECT_EQ(box_program(), runs);
    // A file without execute permission, a missing path and a folder. Folders normally carry the
    // execute bit, so that bit alone must not be enough.
    for (const fs::path& not_there : {plain, t.root() / "gone", t.dir("folder")}) {
        set_box_program(not_there);
        EXPECT_EQ(box_program(), std::nullopt) << not_there;
    }
}

THREADED_TEST(FileBox, AnswersThePathOrNone) {
    const struct {
        std::string printed;
        int code;
        FileAnswer answer;
    } cases[] = {
        {"/home/u/-x $(y) \"q\".mid\n", 0, fs::path("/home/u/-x $(y) \"q\".mid")},
        {"/home/u/two\nlines.mid\n", 0, fs::path("/home/u/two\nlines.mid")},  // one line break ends it
        {"", 1, std::nullopt},                                                // cancelled
        {"/home/u/a.mid\n", 2, std::nullopt},                                 // the box failed
        {"/home/u/cut", 0, std::nullopt},                                     // no end: cut short
        {"\n", 0, std::nullopt},
    };
    // Output counts only with exit code 0 and a closing line break, which is taken off; line
    // breaks before it belong to the path. A lone line break leaves an empty path, and that is no
    // answer. The kind's words hold blanks, quotes and $(dir) and must reach the program
    // unchanged.
    for (const auto& c : cases) {
        FakeBox fake(c.printed, c.code);
        Kind kind{fake.tree().root() / "--odd $(dir)", "", {{"Pictures", "*.png;*.jpg"}}, "-t \"title\"", {}};
        auto asked = open_box(kind);
        EXPECT_EQ(wait_answer(asked), c.answer) << c.printed;
        EXPECT_EQ(fake.args(), (std::vector<std::string>{"file", "--title=-t \"title\"",
                                                         "--folder=" + (fake.tree().root() / "--odd $(dir)").string(),
                                                         "--filter=Pictures|*.png;*.jpg", PARENT}));
    }
    {
        FakeBox fake("/x.mid\n", 0);
        // The fake would have answered /x.mid, so an empty answer shows that it was not started.
        set_box_program(fake.tree().root() / "none here");  // no box program: the box answers none
        auto asked = open_box(Kind{});
        EXPECT_EQ(wait_answer(asked), std::nullopt);
    }
}

THREADED_TEST(ColourBox, AnswersTheColourOrNone) {
    const struct {
        const char* printed;
        int code;
        ColourAnswer colour;
    } cases[] = {
        {"#0c2238\n", 0, Colour{12, 34, 56}},
        {"", 1, std::nullopt},
        {"not a colour\n", 0, std::nullopt},
    };
    // "#0c2238" is 12, 34, 56. Text that is no colour gives none even with exit code 0, and the
    // starting colour goes out as #ff0080 in each row.
    for (const auto& c : cases) {
        FakeBox fake(c.printed, c.code);
        auto asked = colour(Colour{255, 0, 128});
        EXPECT_EQ(wait_answer(asked), c.colour) << c.printed;
        EXPECT_EQ(fake.args(), (std::vector<std::string>{"colour", "--title=Color", "--colour=#ff0080", PARENT}));
    }
}

// Asking again while a box is open brings that box to the front; once it has answered,
// nothing is signalled any more.
THREADED_TEST(FileBox, RaiseBringsTheOpenBoxToTheFront) {
    FakeBox fake("/a.mid\n", 0, true);
    auto asked = open_box(Kind{});
    // More than a check that it runs: the script sets its trap before args appears, so from here
    // on a signal is noted instead of ending the script.
    ASSERT_FALSE(fake.args().empty());  // it runs
    asked.raise();
    for (int i = 0; i < 500 && fake.raised() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fake.raised(), 1);
    fake.go();
    EXPECT_EQ(wait_answer(asked), fs::path("/a.mid"));
    asked.raise();
    Asked<FileAnswer>{}.raise();  // nothing asked: nothing to raise
    // Time for a stray signal to be noted, without which the count below would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fake.raised(), 1);
}

// The message box waits for its program; with a time limit, a box that does not close
// itself by then (a little later) is ended.
THREADED_TEST(MessageBox, WaitsForTheBoxOrItsTime) {
    {
        FakeBox fake("", 0);
        ASSERT_TRUE(message("Rhombel", "error: x", std::chrono::seconds(60)).has_value());
        EXPECT_EQ(fake.args(),
                  (std::vector<std::string>{"message", "--title=Rhombel", "--text=error: x", "--timeout=60", PARENT}));
    }
    {
        FakeBox fake("", 2);  // no display to show it on
        EXPECT_FALSE(message("Rhombel", "x").has_value());
    }
    {
        // Held and never let go, and it ignores the --timeout it is given, so message itself has
        // to end it after the second is over.
        FakeBox never("", 0, true);  // never closes
        const auto shown = message("Rhombel", "x", std::chrono::seconds(1));
        ASSERT_FALSE(shown.has_value());
        EXPECT_TRUE(shown.error().ends_with("was stopped")) << shown.error();
    }
    set_box_program("/no/such/rhombel-box");
    EXPECT_EQ(message("Rhombel", "x").error(), NO_BOX_PROGRAM);
}

}  // namespace
}  // namespace rhombel::browse
