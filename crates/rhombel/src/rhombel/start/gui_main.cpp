#include "rhombel/start/gui_main.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "rhombel/browse/browse.hpp"
#include "rhombel/cli/window_cli.hpp"
#include "rhombel/files/standard_output.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/window/gl_cache.hpp"
#include "rhombel/live/window/window.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/start/home.hpp"
#include "rhombel/threads/guard.hpp"
#include "rhombel/threads/helpers.hpp"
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

// Whether the program was started where a user reads its output: its standard output
// is a terminal, or it has a terminal of its own.
bool at_a_terminal() {
    if (isatty(STDOUT_FILENO) == 1) return true;
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    close(tty);
    return true;
}

// Whether there is a display to show a box on.
bool have_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

// How long the box of a refused command line waits to be read when nobody closes it: a
// program started without a terminal (from a menu or another program) ends by then.
constexpr std::chrono::seconds REFUSAL_BOX_TIME{60};

// A line's hanging indent: where its description starts when it is an option line
// ("  --name VALUE    Description"), else its own leading blanks.
std::size_t hanging_indent(std::string_view line, std::size_t columns) {
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", lead);
    if (gap != std::string_view::npos) {
        const std::size_t text = line.find_first_not_of(' ', gap);
        if (text != std::string_view::npos && text <= columns * 2 / 3) return text;
    }
    return lead <= columns / 2 ? lead : 0;
}

}  // namespace

std::string box_text(std::string_view text, int columns, int rows) {
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 20));
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t indent = hanging_indent(line, width);
        bool first = true;
        do {
            std::string out = first ? std::string() : std::string(indent, ' ');
            const std::size_t room = width - out.size();
            if (line.size() <= room) {
                out += line;
                line = {};
            } else {
                // Break at the last blank that fits, or mid-word when a word is longer than the room.
                std::size_t cut = line.rfind(' ', room);
                if (cut == std::string_view::npos || cut <= (first ? indent : 0)) cut = room;
                out += line.substr(0, cut);
                line = line.substr(cut);
                line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
            }
            lines.push_back(std::move(out));
            first = false;
        } while (!line.empty());
    }
    const std::size_t most = static_cast<std::size_t>(std::max(rows, 2));
    if (lines.size() > most) {
        lines.resize(most - 1);
        lines.emplace_back("... (the whole text: run this program with --help in a terminal)");
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

void say(std::string_view title, std::string_view text, std::optional<std::chrono::seconds> timeout) {
    std::fprintf(stderr, "%.*s%s", static_cast<int>(text.size()), text.data(), text.ends_with('\n') ? "" : "\n");
    std::fflush(stderr);
    // Without a display there is nowhere to show a box: the error stream has it. A box
    // that cannot be shown says why there too.
    if (!have_display()) return;
    if (auto shown = browse::message(title, text, timeout); !shown)
        std::fprintf(stderr, "(no message box: %s)\n", shown.error().c_str());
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
    // Before any thread and the window: the GL library reads its settings when its first
    // context is made, from the working folder of then.
    (void)live::window::keep_gl_cache_ours();

    const std::string_view name = product::current().name;
    auto parsed = parse_window_command_line(args);
    if (auto* exit = std::get_if<CliExit>(&parsed)) {
        // The help and the version: on the standard output at once, never in a box, so that
        // a program or a script that asks for them gets them without waiting; an output that
        // takes nothing (a full disk) is said on the error stream and fails the run.
        if (exit->code == 0) {
            put_standard_output(exit->out);
            return flush_standard_output();
        }
        // A video asked for on it ends here, and whoever waits for its news is told why.
        const std::string first_line = exit->err.substr(0, exit->err.find('\n'));
        video::hand::Answer(video_reply_of(args))
            .end("failed", 0, first_line.starts_with("error: ") ? first_line.substr(7) : first_line);
        // A refused command line is the terminal's business where there is one; without
        // one, a box tells it too, for a while.
        if (at_a_terminal() || isatty(STDERR_FILENO) == 1) {
            std::fputs(exit->err.c_str(), stderr);
            std::fflush(stderr);
        } else {
            say(name, box_text(exit->err, 100, 40), REFUSAL_BOX_TIME);
        }
        return 2;
    }
    live::LiveArgs live_args = std::get<live::LiveArgs>(std::move(parsed));
    live_args.home = home_folder;

    // The desktop program lists and opens the machine's MIDI ports.
    live::Hooks hooks;
    hooks.midi = live::MidiPorts::system();
    auto app = live::App::make(live_args, std::move(hooks));
    if (!app) {
        say(name, app.error());
        return 2;
    }

    const WindowGeometry geometry = window_geometry(work_area(), 96.0f);
    live::window::Options options{std::string(name), geometry.width, geometry.height, geometry.position, true};
    std::unique_ptr<live::App> owned = std::move(*app);
    const auto ran = live::window::event_loop(options, [&owned] { return live::gui::run(std::move(owned)); });
    const std::string failed = ran ? std::string() : fmt::format("the window: {}", ran.error());
    // Without a window the command line's video was never begun: it fails with the window.
    if (!ran && owned && owned->video_request) owned->video_request->reply.end("failed", 0, failed);
    owned.reset();
    // What the program started and did not wait for goes with it: a file or colour box
    // still open is closed.
    stop_helpers();
    if (!ran) {
        say(name, failed);
        return 2;
    }
    return 0;
}

}  // namespace rhombel
