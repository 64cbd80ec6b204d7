#include "rhombel/start/gui_main.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <variant>

#include "rhombel/cli/window_cli.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/window.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/start/home.hpp"
#include "rhombel/threads/guard.hpp"
#include "rhombel_core/stream/drums/span_file.hpp"

namespace rhombel {
namespace {

// The screen's usable area, or none when the window system names none.
std::optional<WorkArea> work_area() {
    SDL_Rect r;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
    std::optional<WorkArea> area;
    if (SDL_GetDisplayUsableBounds(0, &r) == 0)
        area = WorkArea{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.w),
                        static_cast<float>(r.y + r.h)};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return area;
}

}  // namespace

void say(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s%s", static_cast<int>(text.size()), text.data(), text.ends_with('\n') ? "" : "\n");
    std::fflush(stderr);
    // Without a display there is nowhere to show a box (and SDL's stand-in would only
    // complain): the error stream has it.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return;
    const std::string t(title), b(text);
    (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, t.c_str(), b.c_str(), nullptr);
}

std::pair<std::string, std::string> panic_message(std::string_view what, std::string_view place) {
    std::string text = fmt::format("panicked at {}", place);
    if (!what.empty()) text += fmt::format(":\n{}", what);
    return {fmt::format("{} stopped", product::current().name), text};
}

void windowed(std::string_view what, std::string_view place) {
    const auto [title, text] = panic_message(what, place);
    say(title, text);
}

std::uint8_t gui_main(const std::vector<std::string>& args) {
    product::set_current(product::DRUMS);
    rhombel_core::stream::drums::SPANS_ON_DISK.store(true, std::memory_order_release);
    set_thread_failure_report([](std::string_view what, std::string_view thread) {
        windowed(what, fmt::format("the thread \"{}\"", thread));
    });

    const std::optional<std::filesystem::path> home_folder = find_home(HomeSearch::here());
    if (home_folder && args.size() <= 1) {
        std::error_code ec;
        std::filesystem::current_path(*home_folder, ec);
    }

    const std::string_view name = product::current().name;
    auto parsed = parse_window_command_line(args);
    if (auto* exit = std::get_if<CliExit>(&parsed)) {
        say(name, exit->err);
        return 2;
    }
    live::LiveArgs live_args = std::get<live::LiveArgs>(std::move(parsed));
    live_args.home = home_folder;

    auto app = live::App::make(live_args);
    if (!app) {
        say(name, app.error());
        return 2;
    }

    const WindowGeometry geometry = window_geometry(work_area(), 96.0f);
    live::gui::WindowOptions options{std::string(name), geometry.width, geometry.height, geometry.position, true};
    std::unique_ptr<live::App> owned = std::move(*app);
    const auto ran = live::gui::event_loop(options, [&owned] { return live::gui::run(std::move(owned)); });
    owned.reset();
    if (!ran) {
        say(name, fmt::format("the window: {}", ran.error()));
        return 2;
    }
    return 0;
}

}  // namespace rhombel
