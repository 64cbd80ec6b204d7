/*
 * Finds the folder for presets and recordings by trying sources from the most explicit to the most
 * general, each step falling through when its source gives nothing. The note for the user works
 * out the same folders again instead of being told which branch was taken, so the two must keep
 * the same order.
 */
#include "rhombel/product/home_folders.hpp"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel {
namespace {

namespace fs = std::filesystem;

constexpr const char* MAKER = "Ferrowick";

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // An unset, empty or relative value counts as absent: "data" is passed over, "/data" is taken.
    // The null test must come first, because v[0] reads the string.
    if (v == nullptr || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

fs::path temporary_folder() {
    if (auto t = absolute_env("TMPDIR")) return *t;
    return "/tmp";
}

// The path's names without empty components, so "a//b/" and "a/b" compare equal.
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p) {
        if (!c.empty()) out.push_back(c.string());
    }
    return out;
}

}  // namespace

std::optional<fs::path> documents_folder() {
    auto docs = desktop::known_folder(true);
    if (!docs) return std::nullopt;
    return *docs / std::string(product::current().name);
}

fs::path fallback_folder() {
    fs::path base;
    if (auto data = absolute_env("XDG_DATA_HOME")) {
        base = *data;
    } else if (auto home = absolute_env("HOME")) {
        base = *home / ".local" / "share";
    } else {
        base = temporary_folder();
    }
    return base / MAKER / std::string(product::current().name);
}

fs::path home_folder() {
    if (const char* env = std::getenv("RHOMBEL_HOME"); env != nullptr) return fs::path(env);
    if (auto documents = documents_folder()) return *documents;
    return fallback_folder();
}

std::optional<std::string> fallback_note(const fs::path& home) {
    if (documents_folder()) return std::nullopt;
    // A home set elsewhere through RHOMBEL_HOME gets no note, while one that spells the fallback
    // folder does, even with a trailing slash.
    if (components(home) != components(fallback_folder())) return std::nullopt;
    return fmt::format("Linux didn't name your Documents folder, so your presets and recordings are kept in {}.",
                       home.string());
}

std::string shown_name(const std::string& name) {
    if (name == "default") return std::string(product::current().default_preset);
    return name;
}

}  // namespace rhombel
