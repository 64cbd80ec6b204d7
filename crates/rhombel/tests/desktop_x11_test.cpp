// The desktop services on a real X server, Xvfb started and stopped by pid here: the
// clipboard read back with xclip; the boxes' owner found for windows of ours and of
// others; the real box program's boxes kept above our window and answered with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "support/threaded.hpp"
#include "rhombel/browse/browse.hpp"
#include "rhombel/desktop/shell.hpp"
#include "rhombel/sys/linux/child_process.hpp"
#include "rhombel/sys/linux/x11_windows.hpp"

extern char** environ;

namespace rhombel {
namespace {

namespace os = rhombel::sys::linux;

bool have(const char* tool) {
    auto r = os::run({"sh", "-c", "command -v \"$0\"", tool});
    return r && r->exit_code == 0;
}

class Xvfb {
public:
    // The server takes the first free display itself (-displayfd), so tests running at
    // the same time never share one.
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "800x600x24", "-nolisten",  "tcp",      nullptr};
        if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (pid_ > 0 && number.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) == 1) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) return;
        ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
        up_ = true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool up() const { return up_; }

private:
    pid_t pid_ = -1;
    bool up_ = false;
};

TEST(DesktopX11, ClipboardReadsBackUnderXvfb) {
    for (const char* tool : {"Xvfb", "xclip"}) {
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    Xvfb x;
    ASSERT_TRUE(x.up());

    ASSERT_TRUE(desktop::copy("one\ntwo\r\nthree").has_value());
    auto back = os::run({"xclip", "-selection", "clipboard", "-out"});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->out, "one\ntwo\nthree");
}

// Top-level windows of a test "program" on the X server, made over a connection of its own.
class Windows {
public:
    Windows() : c_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Windows() { xcb_disconnect(c_); }
    // A mapped 300x200 window, naming `pid` as its process when given, inside `parent`
    // when given (else a top-level).
    std::uint32_t make(std::optional<std::uint32_t> pid, std::uint32_t parent = 0) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent != 0 ? parent : root_, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*pid);
        xcb_map_window(c_, w);
        sync();
        return w;
    }
    void focus(std::uint32_t w) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
        sync();
    }
    void destroy(std::uint32_t w) {
        xcb_destroy_window(c_, w);
        sync();
    }
    // The window `w` is transient for (WM_TRANSIENT_FOR), 0 when none.
    std::uint32_t transient_for(std::uint32_t w) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        std::uint32_t v = 0;
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            std::memcpy(&v, xcb_get_property_value(r), sizeof v);
        std::free(r);
        return v;
    }
    bool up() const { return !xcb_connection_has_error(c_) && root_ != 0; }

private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

TEST(DesktopX11, OwnerIsTheWindowInFrontOursOrNot) {
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.up());
    Windows windows;
    ASSERT_TRUE(windows.up());
    EXPECT_EQ(sys::linux::front_window(), 0u);  // focus on no one's window

    const auto ours = windows.make(static_cast<std::uint32_t>(::getpid()));
    const auto theirs = windows.make(static_cast<std::uint32_t>(::getpid()) + 1);
    const auto unnamed = windows.make(std::nullopt);
    const auto gone = windows.make(std::nullopt);
    windows.destroy(gone);
    // An editor's window inside a host's frame, two levels down: the frame owns the box.
    const auto editor = windows.make(std::nullopt, windows.make(std::nullopt, ours));
    const struct {
        std::uint32_t window;
        browse::Owner owner;
    } cases[] = {
        {ours, {ours, true}},   {theirs, {theirs, false}}, {unnamed, {unnamed, false}}, {gone, {}}, {0, {}},
        {editor, {ours, true}},
    };
    for (const auto& c : cases) {
        const auto got = browse::owner(c.window);
        EXPECT_EQ(got.window, c.owner.window) << c.window;
        EXPECT_EQ(got.ours, c.owner.ours) << c.window;
    }
    windows.focus(theirs);
    EXPECT_EQ(sys::linux::front_window(), theirs);
}

// The first shown window titled `title`, waited for at most 20 s; 0 when none came.
std::uint32_t box_window(const std::string& title) {
    auto found =
        os::run({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found || found->exit_code != 0) return 0;
    return static_cast<std::uint32_t>(std::stoul(found->out.substr(0, found->out.find('\n'))));
}

// Gives a shown box the keyboard, then sends it keys as a user at the keyboard would.
void answer(std::uint32_t box, const std::vector<std::string>& xdotool) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), xdotool.begin(), xdotool.end());
    for (const auto& run : {std::vector<std::string>{"xdotool", "windowfocus", "--sync", std::to_string(box)}, argv}) {
        const auto done = os::run(run);
        ASSERT_TRUE(done.has_value() && done->exit_code == 0) << run[1];
    }
}

// The box's answer, waited for at most `seconds`; nothing when none came.
template <class T>
std::optional<std::optional<T>> answer_within(browse::Asked<std::optional<T>>& rx, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (auto a = rx.try_recv()) return a;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

template <class T>
std::optional<T> wait_answer(browse::Asked<std::optional<T>>& rx) {
    if (auto a = answer_within(rx, 30)) return *a;
    ADD_FAILURE() << "no answer within 30 s";
    return std::nullopt;
}

// The box program's boxes: kept above the window in front (ours here), titled as asked,
// answering what was chosen in them.
THREADED_TEST(DesktopX11, BoxesKeptAboveOurWindowAndAnswered) {
    for (const char* tool : {"Xvfb", "xdotool", "timeout"}) {
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    browse::set_box_program(RHOMBEL_BOX_PROGRAM);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon on the test's server
    ::setenv("NO_AT_BRIDGE", "1", 1);
    Xvfb x;
    ASSERT_TRUE(x.up());
    Windows windows;
    ASSERT_TRUE(windows.up());
    const auto ours = windows.make(static_cast<std::uint32_t>(::getpid()));
    windows.focus(ours);

    // The colour box, titled "Color", starts from the colour given; a colour typed into
    // its entry and Alt+S (its Select button) choose that one.
    auto colour = browse::colour(browse::Colour{10, 20, 30});
    const auto colour_box = box_window("Color");
    ASSERT_NE(colour_box, 0u);
    EXPECT_EQ(windows.transient_for(colour_box), ours);
    answer(colour_box, {"key", "ctrl+a", "type", "--delay", "20", "#c83264"});
    answer(colour_box, {"key", "Return", "alt+s"});
    EXPECT_EQ(wait_answer(colour), (browse::Colour{200, 50, 100}));

    // The file box opens in the kind's folder: a name typed there and Return choose it.
    const auto folder = std::filesystem::temp_directory_path() / ("rhombel-box-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a b.mid") << "x";
    windows.focus(ours);
    auto file = browse::open_box(browse::Kind{folder, "", {{"MIDI files", "*.mid;*.midi"}}, "Open MIDI", {}});
    const auto file_box = box_window("Open MIDI");
    ASSERT_NE(file_box, 0u);
    EXPECT_EQ(windows.transient_for(file_box), ours);
    // The first key typed opens the chooser's location entry, and on a busy machine the
    // keys that follow can land before it is there: a box still open after Return gets the
    // name again in its entry (Ctrl+L selects what the entry holds), a few times at most.
    answer(file_box, {"type", "--delay", "20", "a b.mid"});
    std::optional<std::optional<std::filesystem::path>> chosen;
    for (int attempt = 0; attempt < 4 && !chosen; ++attempt) {
        if (attempt > 0) answer(file_box, {"key", "ctrl+l", "type", "--delay", "20", "a b.mid"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the typed name settles in the entry
        answer(file_box, {"key", "Return"});
        chosen = answer_within(file, 10);
    }
    ASSERT_TRUE(chosen.has_value()) << "no answer to the file box";
    EXPECT_EQ(*chosen, folder / "a b.mid");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace rhombel
