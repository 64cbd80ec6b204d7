#include "rhombel/start/home.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "rhombel/files/destination.hpp"
#include "rhombel/product/home_folders.hpp"

namespace rhombel {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool holds_home_marks(const fs::path& folder) {
    return is_folder(folder / "presets") || is_folder(folder / "tests" / "listen");
}

}  // namespace

bool home(const fs::path& folder) { return holds_home_marks(folder); }

HomeSearch HomeSearch::here() {
    HomeSearch s;
    std::error_code ec;
    if (fs::path cwd = fs::current_path(ec); !ec) s.current = cwd;
    if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec) s.program = exe;
    if (const char* v = std::getenv("RHOMBEL_HOME")) s.env_home = fs::path(v);
    s.documents = documents_folder();
    s.fallback = fallback_folder();
    return s;
}

std::optional<fs::path> find_home(const HomeSearch& search) {
    if (!search.current || !search.program) return std::nullopt;
    if (!home(*search.current)) {
        fs::path folder = search.program->parent_path();
        for (int i = 0; i < 5 && !folder.empty(); ++i) {
            if (home(folder)) return folder;
            const fs::path up = folder.parent_path();
            if (up == folder) break;
            folder = up;
        }
    }
    if (holds_home_marks(*search.current)) return std::nullopt;
    const fs::path candidate = search.env_home    ? *search.env_home
                               : search.documents ? *search.documents
                                                  : search.fallback;
    // Made by the writers' walk: a link that another user put on the way in a shared
    // sticky folder is not followed.
    if (!open_folder(candidate / "presets", true)) return std::nullopt;
    return candidate;
}

WindowGeometry window_geometry(std::optional<WorkArea> area, float dpi) {
    WindowGeometry g;
    if (!area) return g;
    const float s = std::max(dpi, 96.0f) / 96.0f;
    const float w = (area->right - area->left) / s - 16.0f;
    const float h = (area->bottom - area->top) / s - 40.0f;
    if (w < 100.0f || h < 100.0f) return g;
    const float k = std::min({w / 1600.0f, h / 992.0f, 1.0f});
    g.width = 1600.0f * k;
    g.height = 992.0f * k;
    g.position = std::pair{area->left / s + (w - g.width) / 2, area->top / s + (h - g.height) / 2};
    return g;
}

}  // namespace rhombel
