#pragma once
// Where the desktop program finds its home folder (the folder that holds the user's
// "presets"), and the size and place of its first window. Main thread, at start.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace rhombel {

// True when "presets" under the folder is an existing folder, or else "tests/listen" is
// (links followed; anything unreadable is false). Reads the file system.
[[nodiscard]] bool home(const std::filesystem::path& folder);

// What the home-folder search looks at, gathered from the process by `HomeSearch::here`
// and set by hand in tests.
struct HomeSearch {
    std::optional<std::filesystem::path> current;    // the current folder; none when unreadable
    std::optional<std::filesystem::path> program;    // the program's own path; none when unreadable
    std::optional<std::filesystem::path> env_home;   // $RHOMBEL_HOME as given, unchecked
    std::optional<std::filesystem::path> documents;  // the Documents folder with the product's name
    std::filesystem::path fallback;                  // the data-folder fallback

    // The running process's values: getcwd, /proc/self/exe, RHOMBEL_HOME,
    // documents_folder and fallback_folder.
    [[nodiscard]] static HomeSearch here();
};

// The home folder: a home folder among the program's folder and the four above it
// (unless the current folder is one already), else, when the current folder holds no
// "presets" nor "tests/listen", RHOMBEL_HOME, the Documents folder or the fallback, with
// "presets" created under it. None when nothing qualifies or "presets" cannot be made;
// nothing is reported.
[[nodiscard]] std::optional<std::filesystem::path> find_home(const HomeSearch& search);

// The desktop screen's usable area in pixels.
struct WorkArea {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The first window's inner size in points and, when worked out, its outer position.
struct WindowGeometry {
    float width = 1600, height = 992;
    std::optional<std::pair<float, float>> position;
};

// The window at the design size 1600 x 992, shrunk to fit the work area less 16 points
// across and 40 down and centred there; 1600 x 992 placed by the window system when the
// area is unknown or under 100 points either way. `dpi` under 96 counts as 96.
[[nodiscard]] WindowGeometry window_geometry(std::optional<WorkArea> area, float dpi);

}  // namespace rhombel
