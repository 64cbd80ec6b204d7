#include "rhombel/desktop/known_folder.hpp"

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "rhombel/files/read_whole.hpp"

namespace rhombel::desktop {
namespace {

namespace fs = std::filesystem;

// An environment variable's value when it is an absolute path; relative values are
// ignored, as the XDG folders ask.
std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> config_home() {
    if (auto p = absolute_env("XDG_CONFIG_HOME")) return p;
    if (auto home = absolute_env("HOME")) return *home / ".config";
    return std::nullopt;
}

// The most of user-dirs.dirs that is read; a larger file is passed by.
constexpr std::size_t USER_DIRS_BYTES = 1u << 20;

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Docs" or
// XDG_DOCUMENTS_DIR="/abs/path". Other forms are not the file's format and are passed by.
std::optional<fs::path> documents_from_user_dirs() {
    auto config = config_home();
    if (!config) return std::nullopt;
    const auto text = read_whole((*config / "user-dirs.dirs").string(), USER_DIRS_BYTES);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/") || value == "$HOME") {
            auto home = absolute_env("HOME");
            if (!home) continue;
            value = home->string() + value.substr(5);
        }
        if (value.starts_with("/")) found = fs::path(value);  // the last line wins, as xdg-user-dir reads it
    }
    return found;
}

}  // namespace

std::optional<fs::path> known_folder(bool documents) {
    if (!documents) return config_home();
    if (auto p = documents_from_user_dirs()) return p;
    if (auto home = absolute_env("HOME")) return *home / "Documents";
    return std::nullopt;
}

}  // namespace rhombel::desktop
