#include "rhombel/browse/browse.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "rhombel/desktop/known_folder.hpp"
#include "rhombel/sys/linux/child_process.hpp"
#include "rhombel/sys/linux/x11_windows.hpp"

#include "rhombel/threads/helpers.hpp"

namespace rhombel::browse {
namespace {

namespace fs = std::filesystem;
namespace os = rhombel::sys::linux;

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// An unsigned 32-bit decimal number, whole text, an optional leading "+".
std::optional<std::uint32_t> song_number(const std::string& name) {
    std::string_view digits = name;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Our patterns "*.a;*.b" as the box programs read them: "*.a *.b", "*.*" as "*".
std::string spaced_patterns(const std::string& patterns) {
    std::string spaced = patterns;
    for (char& c : spaced) {
        if (c == ';') c = ' ';
    }
    if (spaced == "*.*") spaced = "*";
    return spaced;
}

// The owner as the box programs' arguments: zenity's "--attach=ID" ("--modal" too for a
// window of ours), kdialog's "--attach ID".
void add_owner(std::vector<std::string>& argv, Tool tool, const Owner& by) {
    if (by.window == 0) return;
    if (tool == Tool::zenity) {
        argv.push_back(fmt::format("--attach={}", by.window));
        if (by.ours) argv.emplace_back("--modal");
    } else {
        argv.emplace_back("--attach");
        argv.push_back(fmt::format("{}", by.window));
    }
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;  // the working directory is no place to pick a box program from
        const fs::path candidate = fs::path(dir) / program;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Runs the box that `make` builds for the box tool: its first output line, or none when
// cancelled, failed or there is no box tool (the reason then goes to the error stream).
// A stop closes the box (its program is ended) and answers none.
template <class Make>
std::optional<std::string> run_box(const char* what, Make make, const std::stop_token& stop) {
    const auto tool = box_tool();
    if (!tool) {
        std::fprintf(stderr, "The %s: neither zenity nor kdialog is installed\n", what);
        return std::nullopt;
    }
    auto done = os::run(make(*tool), {}, true, stop);
    if (stop.stop_requested()) return std::nullopt;
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return std::nullopt;
    }
    if (done->exit_code != 0) return std::nullopt;  // 1: cancelled; others: the box failed
    std::string line = done->out.substr(0, done->out.find('\n'));
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace

Owner owner(Window w) {
    const auto facts = os::window_facts(w);
    if (!facts) return {};
    return Owner{w, facts->pid && *facts->pid == static_cast<std::uint32_t>(::getpid())};
}

std::optional<Tool> box_tool() {
    if (on_path("zenity")) return Tool::zenity;
    if (on_path("kdialog")) return Tool::kdialog;
    return std::nullopt;
}

std::vector<std::string> file_box_argv(Tool tool, const Kind& kind, const Owner& by) {
    if (tool == Tool::zenity) {
        std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + kind.title};
        add_owner(argv, tool, by);
        // A trailing separator makes zenity open in the folder rather than select it.
        if (kind.folder) argv.push_back("--filename=" + (*kind.folder / "").string());
        for (const auto& [name, patterns] : kind.filters)
            argv.push_back(fmt::format("--file-filter={} | {}", name, spaced_patterns(patterns)));
        return argv;
    }
    std::vector<std::string> argv{"kdialog", "--title=" + kind.title};
    add_owner(argv, tool, by);
    argv.emplace_back("--getopenfilename");
    // The start folder is a bare argument: one that looks like an option is made plainly
    // relative. Without a folder, kdialog's ":label" keeps the last folder per client.
    std::string start = kind.folder ? (*kind.folder / "").string() : kind.client.empty() ? "." : ":" + kind.client;
    if (start.starts_with('-')) start = "./" + start;
    argv.push_back(std::move(start));
    // kdialog's filter list: "patterns|name" entries, one a line.
    std::string filters;
    for (const auto& [name, patterns] : kind.filters) {
        if (!filters.empty()) filters += '\n';
        filters += spaced_patterns(patterns) + "|" + name;
    }
    if (!filters.empty()) argv.push_back(std::move(filters));
    return argv;
}

std::vector<std::string> colour_box_argv(Tool tool, const Colour& start, const Owner& by) {
    std::vector<std::string> argv;
    if (tool == Tool::zenity) {
        argv = {"zenity", "--color-selection", "--show-palette"};
        add_owner(argv, tool, by);
        argv.push_back(fmt::format("--color=rgb({},{},{})", start[0], start[1], start[2]));
    } else {
        argv = {"kdialog"};
        add_owner(argv, tool, by);
        argv.insert(argv.end(),
                    {"--getcolor", "--default", fmt::format("#{:02x}{:02x}{:02x}", start[0], start[1], start[2])});
    }
    return argv;
}

FileAnswer ask(const Kind& kind, const Owner& by, const std::stop_token& stop) {
    auto line = run_box(
        "file box", [&](Tool tool) { return file_box_argv(tool, kind, by); }, stop);
    if (!line) return std::nullopt;
    return fs::path(*line);
}

std::optional<Colour> parse_colour(const std::string& text) {
    auto byte = [](std::string_view s) -> std::optional<std::uint8_t> {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > 255) return std::nullopt;
        return static_cast<std::uint8_t>(v);
    };
    std::string_view t = text;
    if (t.size() == 7 && t[0] == '#') {
        Colour c{};
        for (int i = 0; i < 3; ++i) {
            unsigned v = 0;
            const auto* first = t.data() + 1 + 2 * i;
            const auto [end, ec] = std::from_chars(first, first + 2, v, 16);
            if (ec != std::errc() || end != first + 2) return std::nullopt;
            c[i] = static_cast<std::uint8_t>(v);
        }
        return c;
    }
    std::string_view inner;
    if (t.starts_with("rgb(") && t.ends_with(")"))
        inner = t.substr(4, t.size() - 5);
    else if (t.starts_with("rgba(") && t.ends_with(")"))
        inner = t.substr(5, t.size() - 6);
    else
        return std::nullopt;
    Colour c{};
    for (int i = 0; i < 3; ++i) {
        const auto comma = inner.find(',');
        if (comma == std::string_view::npos && i < 2) return std::nullopt;
        auto v = byte(inner.substr(0, comma));
        if (!v) return std::nullopt;
        c[i] = *v;
        inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    }
    return c;
}

player::Receiver<FileAnswer> open_box(Kind kind) {
    auto [tx, rx] = player::channel<FileAnswer>(1);
    start_helper("file box", [tx = tx, kind = std::move(kind)](const std::stop_token& stop) {
        (void)tx.send(ask(kind, owner(os::front_window()), stop));
    });
    return std::move(rx);
}

std::optional<fs::path> newest_songs(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    std::uint32_t best_number = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        auto n = song_number(it->path().filename().string());
        if (!n) continue;
        if (!best || *n >= best_number) {
            best = it->path();
            best_number = *n;
        }
    }
    return best;
}

Kind midi_kind(const std::optional<fs::path>& kept, const std::optional<fs::path>& loaded,
               const std::optional<fs::path>& documents, const std::optional<fs::path>& cwd) {
    std::optional<fs::path> archive;
    if (documents && is_dir(*documents / "Lyrandel" / "midi_archive"))
        archive = *documents / "Lyrandel" / "midi_archive";

    std::optional<fs::path> start;
    if (kept && is_dir(*kept)) {
        start = kept;
    } else if (archive) {
        start = archive;
        if (auto year = newest_songs(*archive)) {
            start = year;
            if (auto inner = newest_songs(*year)) start = inner;
        }
    } else if (loaded && loaded->has_parent_path() && is_dir(loaded->parent_path())) {
        start = loaded->parent_path();
    } else {
        start = cwd;
    }

    Kind kind;
    kind.folder = start;
    kind.title = "Open MIDI";
    if (archive && start) {
        const fs::path rel = start->lexically_relative(*archive);
        const bool inside = !rel.empty() && *rel.begin() != "..";
        if (inside) {
            kind.title =
                rel == "." ? "Open MIDI: Lyrandel songs" : fmt::format("Open MIDI: Lyrandel songs, {}", rel.string());
        }
    }
    if (archive) kind.places.push_back(*archive);
    kind.filters = {{"MIDI files", "*.mid;*.midi"}, {"All files", "*.*"}};
    kind.client = "{6B1F3C2E-8D4A-4F6B-9E21-5A7C0D3B9F41}";
    return kind;
}

player::Receiver<FileAnswer> midi_file(const std::optional<fs::path>& kept, const std::optional<fs::path>& loaded) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return open_box(midi_kind(kept, loaded, desktop::known_folder(true), ec ? std::nullopt : std::optional(cwd)));
}

player::Receiver<ColourAnswer> colour(Colour start) {
    auto [tx, rx] = player::channel<ColourAnswer>(1);
    start_helper("colour box", [tx = tx, start](const std::stop_token& stop) {
        const Owner by = owner(os::front_window());
        auto line = run_box(
            "colour box", [&](Tool tool) { return colour_box_argv(tool, start, by); }, stop);
        (void)tx.send(line ? parse_colour(*line) : std::nullopt);
    });
    return std::move(rx);
}

}  // namespace rhombel::browse
