// The MIDI box's start folder, title and places over small folder trees, and the boxes'
// zenity and kdialog argument vectors and answers with recording stand-ins alone on PATH.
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

#include "rhombel/browse/browse.hpp"

namespace rhombel::browse {
namespace {

namespace fs = std::filesystem;

class Tree {
public:
    Tree() {
        root_ = fs::temp_directory_path() / ("rhombel-browse-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Tree() { fs::remove_all(root_); }
    fs::path dir(const std::string& rel) const {
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    fs::path file(const std::string& rel) const {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << "x";
        return root_ / rel;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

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
        fs::create_directories(t.root() / "a");
        auto got = newest_songs(t.root() / "a");
        if (*c.newest == 0) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value()) << c.newest;
            EXPECT_EQ(got->filename(), c.newest);
        }
    }
    EXPECT_FALSE(newest_songs("/no/such/folder").has_value());
}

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
        auto k = midi_kind(c.kept, loaded, docs, cwd);
        EXPECT_EQ(k.folder, c.folder);
        EXPECT_EQ(k.title, c.title);
        EXPECT_EQ(k.places, std::vector<fs::path>{archive});
        EXPECT_EQ(k.filters.size(), 2u);
        EXPECT_EQ(k.client, "{6B1F3C2E-8D4A-4F6B-9E21-5A7C0D3B9F41}");
    }
    EXPECT_EQ(file_box_argv(Tool::zenity, midi_kind(kept, std::nullopt, docs, cwd)),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Open MIDI",
                                        "--filename=" + kept.string() + "/", "--file-filter=MIDI files | *.mid *.midi",
                                        "--file-filter=All files | *"}));
}

TEST(ParseColour, ReadsZenityForms) {
    const struct {
        const char* text;
        std::optional<Colour> colour;
    } cases[] = {
        {"rgb(255,128,0)", Colour{255, 128, 0}},
        {"rgba(1, 2, 3, 0.5)", Colour{1, 2, 3}},
        {"#0a0B10", Colour{10, 11, 16}},
        {"rgb(256,0,0)", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"#12345", std::nullopt},
        {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_colour(c.text), c.colour) << c.text;
}

TEST(BoxArgv, OwnerStartFolderAndFiltersPerTool) {
    Kind midi{"/songs/2025",
              "{6B1F3C2E-8D4A-4F6B-9E21-5A7C0D3B9F41}",
              {{"MIDI files", "*.mid;*.midi"}, {"All files", "*.*"}},
              "Open MIDI",
              {}};
    Kind bare{std::nullopt, "", {}, "-t", {}};
    Kind odd{"-x $(y)", "{C}", {{"Pictures", "*.jpg;*.png"}}, "Choose a picture", {}};
    Kind unnamed{std::nullopt, "{C}", {}, "T", {}};
    const Owner ours{0x2a00005, true};
    const Owner theirs{77, false};
    const struct {
        Tool tool;
        const Kind& kind;
        Owner by;
        std::vector<std::string> argv;
    } cases[] = {
        {Tool::zenity,
         midi,
         ours,
         {"zenity", "--file-selection", "--title=Open MIDI", "--attach=44040197", "--modal", "--filename=/songs/2025/",
          "--file-filter=MIDI files | *.mid *.midi", "--file-filter=All files | *"}},
        {Tool::zenity, bare, theirs, {"zenity", "--file-selection", "--title=-t", "--attach=77"}},
        {Tool::kdialog,
         midi,
         ours,
         {"kdialog", "--title=Open MIDI", "--attach", "44040197", "--getopenfilename", "/songs/2025/",
          "*.mid *.midi|MIDI files\n*|All files"}},
        {Tool::kdialog, bare, {}, {"kdialog", "--title=-t", "--getopenfilename", "."}},
        {Tool::kdialog,
         odd,
         theirs,
         {"kdialog", "--title=Choose a picture", "--attach", "77", "--getopenfilename", "./-x $(y)/",
          "*.jpg *.png|Pictures"}},
        {Tool::kdialog, unnamed, {}, {"kdialog", "--title=T", "--getopenfilename", ":{C}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(file_box_argv(c.tool, c.kind, c.by), c.argv) << c.kind.title;

    EXPECT_EQ(colour_box_argv(Tool::zenity, Colour{255, 0, 128}, ours),
              (std::vector<std::string>{"zenity", "--color-selection", "--show-palette", "--attach=44040197", "--modal",
                                        "--color=rgb(255,0,128)"}));
    EXPECT_EQ(colour_box_argv(Tool::kdialog, Colour{255, 0, 8}, theirs),
              (std::vector<std::string>{"kdialog", "--attach", "77", "--getcolor", "--default", "#ff0008"}));
    EXPECT_EQ(colour_box_argv(Tool::kdialog, Colour{1, 2, 3}),
              (std::vector<std::string>{"kdialog", "--getcolor", "--default", "#010203"}));
}

// Recording stand-ins for the box programs, alone on PATH (so the real ones are not
// found), answering as told. Without a display, no owner is looked for.
class FakeTools {
public:
    struct Stand {
        const char* name;
        std::string answer;
        int code;
    };
    explicit FakeTools(const std::vector<Stand>& tools) {
        const fs::path bin = tree_.dir("bin");
        for (const auto& t : tools) {
            // Shell built-ins only: nothing else is on PATH.
            const std::string args = (tree_.root() / (std::string(t.name) + ".args")).string();
            std::ofstream(bin / t.name) << "#!/bin/sh\n: > '" << args << "'\n"
                                        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << args << "'; done\n"
                                        << "printf '%s\\n' '" << t.answer << "'\nexit " << t.code << "\n";
            fs::permissions(bin / t.name, fs::perms::owner_all);
        }
        keep("PATH", bin.string().c_str());
        keep("DISPLAY", nullptr);
    }
    ~FakeTools() {
        for (const auto& [name, value] : kept_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    std::vector<std::string> args(const std::string& tool) const {
        std::ifstream in(tree_.root() / (tool + ".args"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    const Tree& tree() const { return tree_; }

private:
    void keep(const char* name, const char* value) {
        const char* old = std::getenv(name);
        kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    Tree tree_;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

template <class T>
T wait_answer(player::Receiver<T>& rx) {
    for (int i = 0; i < 500; ++i) {
        if (auto a = rx.try_recv()) {
            EXPECT_FALSE(rx.try_recv().has_value());  // exactly one answer
            return *a;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no answer within 5 s";
    return T{};
}

TEST(BoxTool, ZenityElseKdialogElseNone) {
    const struct {
        std::vector<FakeTools::Stand> tools;
        std::optional<Tool> chosen;
    } cases[] = {
        {{{"zenity", "", 0}, {"kdialog", "", 0}}, Tool::zenity},
        {{{"kdialog", "", 0}}, Tool::kdialog},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeTools fake(c.tools);
        EXPECT_EQ(box_tool(), c.chosen) << c.tools.size();
    }
}

TEST(FileBox, AnswersThePathOrNone) {
    {
        FakeTools z({{"zenity", "/home/u/-x $(y) \"q\".mid", 0}});
        Kind kind{z.tree().root() / "--odd $(dir)", "", {{"Pictures", "*.png;*.jpg"}}, "-t \"title\"", {}};
        auto rx = open_box(kind);
        EXPECT_EQ(wait_answer(rx), fs::path("/home/u/-x $(y) \"q\".mid"));
        EXPECT_EQ(z.args("zenity"),
                  (std::vector<std::string>{"--file-selection", "--title=-t \"title\"",
                                            "--filename=" + (z.tree().root() / "--odd $(dir)").string() + "/",
                                            "--file-filter=Pictures | *.png *.jpg"}));
    }
    {
        FakeTools k({{"kdialog", "/home/u/a `b`; c.mid", 0}});
        Kind kind{"/songs", "", {{"MIDI files", "*.mid;*.midi"}}, "Open MIDI", {}};
        auto rx = open_box(kind);
        EXPECT_EQ(wait_answer(rx), fs::path("/home/u/a `b`; c.mid"));
        EXPECT_EQ(k.args("kdialog"), (std::vector<std::string>{"--title=Open MIDI", "--getopenfilename", "/songs/",
                                                               "*.mid *.midi|MIDI files"}));
    }
    for (const char* tool : {"zenity", "kdialog"}) {
        FakeTools z({{tool, "", 1}});  // cancelled
        auto rx = open_box(Kind{});
        EXPECT_EQ(wait_answer(rx), std::nullopt) << tool;
    }
    FakeTools none({});  // no box program: the box answers none
    auto rx = open_box(Kind{});
    EXPECT_EQ(wait_answer(rx), std::nullopt);
}

TEST(ColourBox, AnswersTheColourOrNone) {
    const struct {
        const char* tool;
        const char* answer;
        int code;
        ColourAnswer colour;
    } cases[] = {
        {"zenity", "rgb(12,34,56)", 0, Colour{12, 34, 56}},
        {"kdialog", "#0c2238", 0, Colour{12, 34, 56}},
        {"zenity", "", 1, std::nullopt},
        {"kdialog", "", 1, std::nullopt},
        {"kdialog", "not a colour", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeTools fake({{c.tool, c.answer, c.code}});
        auto rx = colour(Colour{255, 0, 128});
        EXPECT_EQ(wait_answer(rx), c.colour) << c.tool << " " << c.answer;
        const std::vector<std::string> args = fake.args(c.tool);
        ASSERT_FALSE(args.empty()) << c.tool;
        EXPECT_EQ(args.back(), std::string(c.tool) == "zenity" ? "--color=rgb(255,0,128)" : "#ff0080");
    }
}

}  // namespace
}  // namespace rhombel::browse
