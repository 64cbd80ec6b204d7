// The MIDI box's start folder, title and places over small folder trees, and the boxes'
// zenity argument vectors and answers with a stand-in zenity first on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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
    EXPECT_EQ(file_box_argv(midi_kind(kept, std::nullopt, docs, cwd)),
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

// A stand-in zenity that records its arguments and answers as told.
class FakeZenity {
public:
    FakeZenity(const std::string& answer, int code) {
        const fs::path bin = tree_.dir("bin");
        std::ofstream(bin / "zenity") << "#!/bin/sh\n: > '" << (tree_.root() / "args.tmp").string() << "'\n"
                                      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                                      << (tree_.root() / "args.tmp").string() << "'; done\n"
                                      << "mv '" << (tree_.root() / "args.tmp").string() << "' '"
                                      << (tree_.root() / "args").string() << "'\n"
                                      << "printf '%s\\n' '" << answer << "'\nexit " << code << "\n";
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + old_).c_str(), 1);
    }
    ~FakeZenity() { ::setenv("PATH", old_.c_str(), 1); }
    std::vector<std::string> args() const {
        std::ifstream in(tree_.root() / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    const Tree& tree() const { return tree_; }

private:
    Tree tree_;
    std::string old_;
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

TEST(FileBox, AnswersThePathOrNone) {
    {
        FakeZenity z("/home/u/-x $(y) \"q\".mid", 0);
        Kind kind{z.tree().root() / "--odd $(dir)", "", {{"Pictures", "*.png;*.jpg"}}, "-t \"title\"", {}};
        auto rx = open_box(kind);
        EXPECT_EQ(wait_answer(rx), fs::path("/home/u/-x $(y) \"q\".mid"));
        EXPECT_EQ(z.args(), (std::vector<std::string>{"--file-selection", "--title=-t \"title\"",
                                                      "--filename=" + (z.tree().root() / "--odd $(dir)").string() + "/",
                                                      "--file-filter=Pictures | *.png *.jpg"}));
    }
    {
        FakeZenity z("", 1);  // cancelled
        auto rx = open_box(Kind{});
        EXPECT_EQ(wait_answer(rx), std::nullopt);
    }
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", "/nonexistent", 1);  // no zenity: the box answers none
    auto rx = open_box(Kind{});
    EXPECT_EQ(wait_answer(rx), std::nullopt);
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(ColourBox, AnswersTheColourOrNone) {
    {
        FakeZenity z("rgb(12,34,56)", 0);
        auto rx = colour(Colour{255, 0, 128});
        EXPECT_EQ(wait_answer(rx), (Colour{12, 34, 56}));
        EXPECT_EQ(z.args(),
                  (std::vector<std::string>{"--color-selection", "--show-palette", "--color=rgb(255,0,128)"}));
    }
    FakeZenity z("", 1);
    auto rx = colour(Colour{0, 0, 0});
    EXPECT_EQ(wait_answer(rx), std::nullopt);
}

}  // namespace
}  // namespace rhombel::browse
