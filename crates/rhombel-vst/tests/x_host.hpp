#pragma once
// The window side of a small VST3 host on a real X server, for the tests that open the
// editor: an Xvfb of the test's own, the Linux run loop served on the test's thread, a
// frame that offers it and resizes the host's window, xdotool input and screen pixels.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mini_host.hpp"
#include "rhombel_vst/vst3/view.hpp"

extern char** environ;

namespace x_host {

using namespace mini_host;
using Clock = std::chrono::steady_clock;
namespace ui = rhombel_vst::vst3::linux_ui;

// Starts `args` (looked up on PATH); its pid, or -1.
inline pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Xvfb on a display it picks (-displayfd): its pid and ":N", or -1 when it did not start.
inline std::pair<pid_t, std::string> start_xvfb(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (spawned == 0 && (number.empty() || number.back() != '\n') && Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (spawned != 0) return {-1, ""};
    if (number.empty() || number.back() != '\n') {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return {-1, ""};
    }
    number.pop_back();
    return {pid, ":" + number};
}

// The host's run loop: timers and descriptors, served on this thread.
class RunLoop final : public Unowned<ui::IRunLoop> {
public:
    struct Timer {
        ui::ITimerHandler* handler;
        std::chrono::milliseconds period;
        Clock::time_point next;
    };
    struct Fd {
        ui::IEventHandler* handler;
        int fd;
    };
    std::vector<Timer> timers;
    std::vector<Fd> fds;
    std::uint64_t fired = 0;  // timer calls so far: the editor's frames

    tresult registerEventHandler(ui::IEventHandler* h, int fd) override {
        if (h == nullptr) return kInvalidArgument;
        h->addRef();
        fds.push_back({h, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(ui::IEventHandler* h) override {
        for (auto it = fds.begin(); it != fds.end();)
            if (it->handler == h) {
                it->handler->release();
                it = fds.erase(it);
            } else {
                ++it;
            }
        return kResultOk;
    }
    tresult registerTimer(ui::ITimerHandler* h, std::uint64_t ms) override {
        if (h == nullptr) return kInvalidArgument;
        h->addRef();
        timers.push_back({h, std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)});
        return kResultOk;
    }
    tresult unregisterTimer(ui::ITimerHandler* h) override {
        for (auto it = timers.begin(); it != timers.end();)
            if (it->handler == h) {
                it->handler->release();
                it = timers.erase(it);
            } else {
                ++it;
            }
        return kResultOk;
    }

    // Serves the loop for `seconds`, or until `done` says so.
    void pump(double seconds, const std::function<bool()>& done = {}) {
        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end && !(done && done())) {
            auto wake = end;
            for (const Timer& t : timers) wake = std::min(wake, t.next);
            std::vector<pollfd> polled;
            for (const Fd& f : fds) polled.push_back({f.fd, POLLIN, 0});
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait, 0, 50)));
            for (const pollfd& p : polled) {
                if (!(p.revents & POLLIN)) continue;
                // A handler may have gone in the meantime.
                for (const Fd& f : std::vector<Fd>(fds))
                    if (f.fd == p.fd && std::find_if(fds.begin(), fds.end(),
                                                     [&](const Fd& g) { return g.handler == f.handler; }) != fds.end())
                        f.handler->onFDIsSet(f.fd);
            }
            const auto now = Clock::now();
            for (const Timer& t : std::vector<Timer>(timers)) {
                auto it =
                    std::find_if(timers.begin(), timers.end(), [&](const Timer& u) { return u.handler == t.handler; });
                if (it == timers.end() || it->next > now) continue;
                it->next = now + it->period;
                ++fired;
                t.handler->onTimer();
            }
        }
    }

    // Runs an xdotool command while serving the loop (30 s at most).
    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> full{"xdotool"};
        full.insert(full.end(), args.begin(), args.end());
        const pid_t pid = spawn(full);
        int status = 0;
        pump(30, [&] { return pid < 0 || waitpid(pid, &status, WNOHANG) == pid; });
    }
    // Serves the loop until `done` or 30 s pass; whether it came.
    bool until(const std::function<bool()>& done) {
        pump(30, done);
        return done();
    }
};

// The frame: records every resize asked for, resizes the host's window and the view.
class Frame final : public IPlugFrame {
public:
    RunLoop* loop = nullptr;
    Display* display = nullptr;
    Window window = 0;
    std::vector<ViewRect> asked;
    tresult answer = kResultTrue;
    int refs = 0;

    tresult queryInterface(const TUID iid, void** obj) override {
        if (iids::IRunLoop.is(iid)) {
            *obj = static_cast<ui::IRunLoop*>(loop);
            return kResultOk;
        }
        if (iids::IPlugFrame.is(iid) || iids::FUnknown.is(iid)) {
            ++refs;
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++refs); }
    std::uint32_t release() override { return static_cast<std::uint32_t>(--refs); }
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        asked.push_back(*r);
        if (answer != kResultTrue) return answer;
        XResizeWindow(display, window, static_cast<unsigned>(r->right - r->left),
                      static_cast<unsigned>(r->bottom - r->top));
        XFlush(display);
        view->onSize(r);
        return kResultTrue;
    }
};

// One pixel of the screen, as 0xRRGGBB.
inline unsigned long pixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

// The runs of one colour along a row of the screen: (first x, length).
inline std::vector<std::pair<int, int>> runs(Display* d, int y, int width, unsigned long colour) {
    std::vector<std::pair<int, int>> out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    int start = -1;
    for (int x = 0; x <= width; ++x) {
        const bool in = x < width && (XGetPixel(image, x, 0) & 0xFFFFFF) == colour;
        if (in && start < 0) start = x;
        if (!in && start >= 0) {
            out.emplace_back(start, x - start);
            start = -1;
        }
    }
    XDestroyImage(image);
    return out;
}

// Serves the loop until the screen shows `colour` at (x, y) (or, with `want` false, no
// longer shows it) or 30 s pass.
inline bool shows(RunLoop& loop, Display* d, int x, int y, unsigned long colour, bool want = true) {
    bool seen = false;
    loop.pump(30, [&] {
        XSync(d, False);
        seen = (pixel(d, x, y) == colour) == want;
        return seen;
    });
    return seen;
}

}  // namespace x_host
