/*
 * Shows file, colour and message boxes by running a separate program and reading its exit code and
 * output. The argv builders turn a request into arguments, and run_box finds the program, runs it
 * and reduces its output to one answer or none. open_box and colour do this on a helper thread and
 * send the answer through a one-slot channel, while the returned Asked shares the child's handle
 * so that the box can be raised. message runs on the caller's thread instead, with a second thread
 * as its time limit. The program path set by the caller is shared state behind set_lock.
 */
#include "rhombel/browse/browse.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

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

// With an error code the check does not throw: a missing or unreadable path simply counts as no
// folder.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// An unsigned 32-bit decimal number, whole text, an optional leading "+".
std::optional<std::uint32_t> song_number(const std::string& name) {
    std::string_view digits = name;
    // from_chars takes no plus sign, so one is dropped here; "++7" then fails the digit test
    // below.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large, such as 4294967296, sets ec, and trailing text, as in "12a", leaves end
    // short. Leading zeros pass, so "007" is 7.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The one program set by set_box_program, if any.
std::mutex set_lock;
// Returns a reference to the shared value, so callers must hold set_lock for as long as they use
// it.
std::optional<fs::path>& set_program() {
    static std::optional<fs::path> program;
    return program;
}

bool executable(const fs::path& p) {
    std::error_code ec;
    // A folder can also pass the X_OK test, so the file type is checked first.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The words every box takes: kept above `by` (modal to a window of ours) and ending with
// this process.
void add_common(std::vector<std::string>& argv, const Owner& by) {
    if (by.window != 0) {
        argv.push_back(fmt::format("--owner={}", by.window));
        if (by.ours) argv.emplace_back("--modal");
    }
    argv.push_back(fmt::format("--parent={}", ::getpid()));
}

// Runs the box that `make` builds for the box program: what it wrote up to its last line
// break, or none when cancelled, failed or there is no box program (the reason then goes
// to the error stream). A stop closes the box (its program is ended) and answers none.
template <class Make>
std::optional<std::string> run_box(const char* what, Make make, const std::stop_token& stop, os::RunningChild* shown) {
    const auto program = box_program();
    if (!program) {
        std::fprintf(stderr, "The %s: %.*s\n", what, static_cast<int>(NO_BOX_PROGRAM.size()), NO_BOX_PROGRAM.data());
        return std::nullopt;
    }
    auto done = os::run(make(*program), {}, true, stop, shown);
    // Tested before the result, so that a box ended by a stop is not reported as an error.
    if (stop.stop_requested()) return std::nullopt;
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return std::nullopt;
    }
    if (done->exit_code != 0) return std::nullopt;  // 1: cancelled; others: the box failed
    // One line break ends the answer; a file's name may hold line breaks of its own.
    std::string answer = std::move(done->out);
    // An answer without its closing line break is taken as incomplete. Only the last break is
    // removed: "a\nb\n" gives "a\nb", and a lone break gives none.
    if (!answer.ends_with('\n')) return std::nullopt;
    answer.pop_back();
    if (answer.empty()) return std::nullopt;
    return answer;
}

}  // namespace

Owner owner(Window w) {
    const auto facts = os::window_facts(w);
    if (!facts) return {};
    // The owner is the top window from the facts, which may differ from w. A window that states no
    // process id does not count as ours.
    return Owner{facts->top, facts->pid && *facts->pid == static_cast<std::uint32_t>(::getpid())};
}

void set_box_program(fs::path program) {
    const std::lock_guard held(set_lock);
    set_program() = std::move(program);
}

std::optional<fs::path> box_program() {
    {
        const std::lock_guard held(set_lock);
        // A program that was set is final: if it cannot be executed the answer is none, with no
        // search elsewhere. The path is copied out while the lock is held.
        if (const auto& set = set_program()) {
            if (executable(*set)) return *set;
            return std::nullopt;
        }
    }
    std::error_code ec;
    // The link names the running executable whatever the working directory. For /opt/x/bin/app the
    // candidates are /opt/x/bin/rhombel-box, then /opt/x/libexec/rhombel/rhombel-box.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return std::nullopt;
    const fs::path folder = self.parent_path();
    for (const fs::path& candidate :
         {folder / "rhombel-box", folder.parent_path() / "libexec" / "rhombel" / "rhombel-box"}) {
        if (executable(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> file_box_argv(const fs::path& program, const Kind& kind, const Owner& by) {
    std::vector<std::string> argv{program.string(), "file", "--title=" + kind.title};
    if (kind.folder) argv.push_back("--folder=" + kind.folder->string());
    // Name and patterns share one argument, as in "--filter=MIDI files|*.mid;*.midi", and the
    // order of the filters is kept.
    for (const auto& [name, patterns] : kind.filters) argv.push_back(fmt::format("--filter={}|{}", name, patterns));
    for (const auto& place : kind.places) argv.push_back("--place=" + place.string());
    add_common(argv, by);
    return argv;
}

std::vector<std::string> colour_box_argv(const fs::path& program, const Colour& start, const Owner& by) {
    // Two hex digits for each channel, so {255, 128, 0} becomes #ff8000, the form parse_colour
    // reads back.
    std::vector<std::string> argv{program.string(), "colour", "--title=Color",
                                  fmt::format("--colour=#{:02x}{:02x}{:02x}", start[0], start[1], start[2])};
    add_common(argv, by);
    return argv;
}

std::vector<std::string> message_box_argv(const fs::path& program, std::string_view title, std::string_view text,
                                          std::optional<std::chrono::seconds> timeout) {
    std::vector<std::string> argv{program.string(), "message", fmt::format("--title={}", title),
                                  fmt::format("--text={}", text)};
    // Zero or negative timeouts are raised to one second.
    if (timeout) argv.push_back(fmt::format("--timeout={}", std::max<std::int64_t>(1, timeout->count())));
    add_common(argv, {});
    return argv;
}

FileAnswer ask(const Kind& kind, const Owner& by, const std::stop_token& stop, os::RunningChild* shown) {
    auto line = run_box(
        "file box", [&](const fs::path& program) { return file_box_argv(program, kind, by); }, stop, shown);
    if (!line) return std::nullopt;
    return fs::path(*line);
}

std::optional<Colour> parse_colour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    Colour c{};
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned v = 0;
        const char* first = text.data() + 1 + 2 * i;
        const auto [end, ec] = std::from_chars(first, first + 2, v, 16);
        // Both digits must be used up: in "#1g0000" the first pair stops after the 1 and the text
        // is refused. For "#ff8000" the pairs start at offsets 1, 3 and 5 and give 255, 128 and 0.
        if (ec != std::errc() || end != first + 2) return std::nullopt;
        c[i] = static_cast<std::uint8_t>(v);
    }
    return c;
}

Asked<FileAnswer> open_box(Kind kind) {
    auto [tx, rx] = player::channel<FileAnswer>(1);
    auto shown = std::make_shared<os::RunningChild>();
    // The helper owns the request and shares the child's handle, so neither side depends on the
    // other's lifetime. The front window is looked up when the helper runs. A failed send is
    // ignored, since nobody is then left to take the answer.
    start_helper("file box", [tx = tx, kind = std::move(kind), shown](const std::stop_token& stop) {
        (void)tx.send(ask(kind, owner(os::front_window()), stop, shown.get()));
    });
    return Asked<FileAnswer>(std::move(rx), std::move(shown));
}

std::optional<fs::path> newest_songs(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    std::uint32_t best_number = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A separate error code, so that one unreadable entry is skipped without ending the
        // listing. An error in the listing itself ends the loop and keeps the best folder found so
        // far.
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        auto n = song_number(it->path().filename().string());
        if (!n) continue;
        // Compared as numbers, so 10 beats 9; with equals such as "7" and "007" the later one
        // listed wins.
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
    // The first that applies wins: the kept folder, the archive, the loaded file's folder, the
    // working directory. In the archive it goes down at most two numbered levels: with 2023 and
    // 2024/12 present it starts in 2024/12.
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
        // Compares the paths as text, without resolving links. The archive itself gives ".", a
        // folder below it something like "2024/12" for the title, and one outside starts with
        // "..". A kept folder inside the archive gets such a title too.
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

Asked<FileAnswer> midi_file(const std::optional<fs::path>& kept, const std::optional<fs::path>& loaded) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return open_box(midi_kind(kept, loaded, desktop::known_folder(true), ec ? std::nullopt : std::optional(cwd)));
}

Asked<ColourAnswer> colour(Colour start) {
    auto [tx, rx] = player::channel<ColourAnswer>(1);
    auto shown = std::make_shared<os::RunningChild>();
    // As in open_box; an answer that is no valid colour arrives as none, just like a cancelled
    // box.
    start_helper("colour box", [tx = tx, start, shown](const std::stop_token& stop) {
        const Owner by = owner(os::front_window());
        auto line = run_box(
            "colour box", [&](const fs::path& program) { return colour_box_argv(program, start, by); }, stop,
            shown.get());
        (void)tx.send(line ? parse_colour(*line) : std::nullopt);
    });
    return Asked<ColourAnswer>(std::move(rx), std::move(shown));
}

rhombel_core::Status message(std::string_view title, std::string_view text,
                             std::optional<std::chrono::seconds> timeout) {
    const auto program = box_program();
    if (!program) return rhombel_core::fail("{}", NO_BOX_PROGRAM);
    // The box closes itself at its time; should it not, it is ended a little later.
    std::stop_source ending;
    // Must be declared after ending, which its thread refers to: it is destroyed first, and that
    // asks the thread to stop and joins it. A box closed early therefore does not wait out the
    // limit.
    std::jthread watch;
    if (timeout) {
        watch = std::jthread([&ending, limit = *timeout + std::chrono::seconds(5)](const std::stop_token& done) {
            if (wait_unless_stopped(done, limit)) ending.request_stop();
        });
    }
    auto done = os::run(message_box_argv(*program, title, text, timeout), {}, false, ending.get_token());
    if (!done) return std::unexpected(done.error());
    // Only exit code 2 or a negative one counts as a failure to show the box; other codes mean
    // success here.
    if (done->exit_code == 2 || done->exit_code < 0)
        return rhombel_core::fail("the message box could not be shown (exit {})", done->exit_code);
    return {};
}

}  // namespace rhombel::browse
