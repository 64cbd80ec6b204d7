// The home-folder helpers read the environment and user-dirs.dirs: each case sets its own
// environment and restores the old one afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/product/home_folders.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::optional<std::string>>;

// Sets (or, with nullopt, unsets) the folder variables for one test.
class Env {
public:
    explicit Env(const Vars& values) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "RHOMBEL_HOME"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
        }
    }
    ~Env() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

fs::path scratch(const char* name) {
    fs::path p = fs::temp_directory_path() / fmt::format("rhombel-home-{}-{}", ::getpid(), name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

TEST(Product, RecordTexts) {
    const auto& p = product::DRUMS;
    EXPECT_TRUE(p.help_url.ends_with("/help/rhombel/"));
    EXPECT_EQ(p.description,
              "Rhombel is a modeled drum kit, made from the physics of drumheads, sticks and cymbals: choose a preset, "
              "or shape it with the sliders.");
    EXPECT_EQ(p.osc_port, 9317);
}

TEST(HomeFolders, KnownFolders) {
    const fs::path root = scratch("known");
    fs::create_directories(root / "cfg");
    {
        std::ofstream f(root / "cfg" / "user-dirs.dirs");
        f << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
          << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
    }
    struct Case {
        std::map<std::string, std::optional<std::string>> env;
        std::optional<fs::path> documents, settings;
    };
    const std::string home = (root / "h").string();
    const Case cases[] = {
        // user-dirs.dirs names Documents relative to HOME.
        {{{"HOME", home}, {"XDG_CONFIG_HOME", (root / "cfg").string()}}, root / "h" / "Papiere", root / "cfg"},
        // No file: HOME/Documents and HOME/.config.
        {{{"HOME", home}}, root / "h" / "Documents", root / "h" / ".config"},
        // A relative XDG_CONFIG_HOME is ignored.
        {{{"HOME", home}, {"XDG_CONFIG_HOME", "rel"}}, root / "h" / "Documents", root / "h" / ".config"},
        // Nothing names a home: none for both.
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Env env(c.env);
        EXPECT_EQ(desktop::known_folder(true), c.documents);
        EXPECT_EQ(desktop::known_folder(false), c.settings);
    }
    fs::remove_all(root);
}

TEST(HomeFolders, DocumentsAndFallback) {
    {
        Env env(Vars{{"HOME", "/home/u"}});
        EXPECT_EQ(documents_folder(), fs::path("/home/u/Documents/Rhombel"));
        EXPECT_EQ(fallback_folder(), fs::path("/home/u/.local/share/Ferrowick/Rhombel"));
        EXPECT_EQ(fallback_note("/home/u/.local/share/Ferrowick/Rhombel"), std::nullopt);
        // The home folder of every program: RHOMBEL_HOME as given, else the Documents folder.
        EXPECT_EQ(home_folder(), fs::path("/home/u/Documents/Rhombel"));
        ::setenv("RHOMBEL_HOME", "/music/kit", 1);
        EXPECT_EQ(home_folder(), fs::path("/music/kit"));
    }
    {
        Env env(Vars{{"XDG_DATA_HOME", "/data"}, {"TMPDIR", "/scratch"}});
        EXPECT_EQ(documents_folder(), std::nullopt);
        EXPECT_EQ(fallback_folder(), fs::path("/data/Ferrowick/Rhombel"));
        EXPECT_EQ(home_folder(), fs::path("/data/Ferrowick/Rhombel"));
    }
    {
        // Without HOME or XDG_DATA_HOME the fallback lies under the temporary folder.
        Env env(Vars{{"TMPDIR", "/scratch"}});
        EXPECT_EQ(fallback_folder(), fs::path("/scratch/Ferrowick/Rhombel"));
        const std::string note =
            "Linux didn't name your Documents folder, so your presets and recordings are kept in {}.";
        EXPECT_EQ(fallback_note("/scratch/Ferrowick/Rhombel"),
                  fmt::format(fmt::runtime(note), "/scratch/Ferrowick/Rhombel"));
        // Repeated and trailing separators do not matter; the note shows the path as given.
        EXPECT_EQ(fallback_note("/scratch//Ferrowick/Rhombel/"),
                  fmt::format(fmt::runtime(note), "/scratch//Ferrowick/Rhombel/"));
        EXPECT_EQ(fallback_note("/elsewhere/Rhombel"), std::nullopt);
    }
}

TEST(HomeFolders, ShownName) {
    EXPECT_EQ(shown_name("default"), "Vororor Ida");
    EXPECT_EQ(shown_name("Default"), "Default");
    EXPECT_EQ(shown_name("Jazz Room"), "Jazz Room");
}

}  // namespace
}  // namespace rhombel
