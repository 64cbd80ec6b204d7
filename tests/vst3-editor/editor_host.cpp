// A small VST3 host with a window, for the instrument's editor on a real X server: it
// starts Xvfb, makes a top-level window, offers the view a frame with the Linux run loop
// and a component handler that writes down what it is told, attaches the editor and
// plays it with xdotool clicks and keys; then, playing sound, checks that the first
// statistics line names the scheduling of the thread that calls process, and hides the
// host's window and covers the editor, whose frames and statistics lines stop until it is
// seen again. Each
// check serves the loop until what it needs has happened (half a minute at most on a busy
// machine); a check that nothing more comes serves the editor's timer a number of times,
// its frames, not a span of time (a hidden editor's rest is timed: the player reports once
// a second).
//
// usage: editor_host SCREENSHOT.png
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "x_host.hpp"

namespace {

using namespace x_host;

int failures = 0;

// The buffer swaps made so far: one per editor frame (below).
unsigned long swaps = 0;

// The host window's own colour, where no editor covers it.
constexpr unsigned long HOST_BACKGROUND = 0x804020;

void check(bool ok, const std::string& what) {
    std::fprintf(stderr, "%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The component handler, with the second interface for the dirty mark.
class Recorder final : public IComponentHandler, public IComponentHandler2 {
public:
    std::vector<std::string> log;
    tresult queryInterface(const TUID iid, void** obj) override {
        if (iids::IComponentHandler2.is(iid)) {
            *obj = static_cast<IComponentHandler2*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult beginEdit(ParamID id) override { return note("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue v) override {
        return note("perform " + std::to_string(id) + " " + std::to_string(static_cast<int>(v)));
    }
    tresult endEdit(ParamID id) override { return note("end " + std::to_string(id)); }
    tresult restartComponent(std::int32_t) override { return kResultOk; }
    tresult setDirty(TBool s) override { return note("dirty " + std::to_string(s)); }
    tresult requestOpenEditor(FIDString) override { return kResultOk; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

private:
    tresult note(std::string s) {
        log.push_back(std::move(s));
        return kResultOk;
    }
};

// Every told edit is the four calls in this order.
bool edits_well_formed(const std::vector<std::string>& log) {
    if (log.empty() || log.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < log.size(); i += 4) {
        const std::string v = log[i + 2].substr(std::string("perform 5 ").size());
        if (log[i] != "dirty 1" || log[i + 1] != "begin 5" || log[i + 2].rfind("perform 5 ", 0) != 0 ||
            log[i + 3] != "end 5" || (v != "0" && v != "1"))
            return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

int children(Display* d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n) == 0) return -1;
    if (kids != nullptr) XFree(kids);
    return static_cast<int>(n);
}

std::string hex(unsigned long v) {
    char b[16];
    std::snprintf(b, sizeof b, "%06lX", v);
    return b;
}

class Host {
public:
    RunLoop loop;
    Frame frame;
    Recorder handler;

    // Runs an xdotool command while serving the loop.
    void xdotool(const std::vector<std::string>& args) { loop.xdotool(args); }
    // Serves the loop until `done` or 30 s pass; whether it came.
    bool until(const std::function<bool()>& done) { return loop.until(done); }
    // Serves the loop until the editor's timer has run `n` more times (30 s at most).
    void frames(std::uint64_t n) {
        const std::uint64_t to = loop.fired + n;
        loop.pump(30, [&] { return loop.fired >= to; });
    }
    // Serves the loop until (x, y) shows neither the host's window nor a cleared one
    // (the screen paints every pixel of the editor) or 30 s pass.
    bool painted(Display* d, int x, int y) {
        bool seen = false;
        loop.pump(30, [&] {
            XSync(d, False);
            const unsigned long p = pixel(d, x, y);
            seen = p != HOST_BACKGROUND && p != 0;
            return seen;
        });
        return seen;
    }
    // Serves the loop until the screen shows `colour` at (x, y) or 30 s pass.
    bool shows(Display* d, int x, int y, unsigned long colour, bool want = true) {
        return x_host::shows(loop, d, x, y, colour, want);
    }
};

// The number of lines in a file, 0 when it cannot be read.
std::size_t lines_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Line `n` of a file (0 the first), "" when there is none.
std::string line_of(const std::filesystem::path& file, std::size_t n) {
    std::ifstream in(file);
    std::string line;
    for (std::size_t i = 0; i <= n; ++i)
        if (!std::getline(in, line)) return {};
    return line;
}

}  // namespace

// Every frame of the editor ends in a buffer swap. This program's own glXSwapBuffers,
// exported (CMakeLists.txt), takes the plug-in's calls, counts them and passes each on to
// the driver's.
extern "C" void glXSwapBuffers(Display* display, XID drawable) {
    using Swap = void (*)(Display*, XID);
    static const Swap next = [] {
        for (const char* name : {"libGLX.so.0", "libGL.so.1"})
            if (void* lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD))
                if (void* f = dlsym(lib, "glXSwapBuffers")) return reinterpret_cast<Swap>(f);
        return Swap{};
    }();
    ++swaps;
    if (next != nullptr) next(display, drawable);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string screenshot = argv[1];
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("rhombel-editor-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "home");
    setenv("RHOMBEL_HOME", (scratch / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    const std::filesystem::path stats_log = scratch / "stats.tsv";
    setenv("RHOMBEL_STATS_LOG", stats_log.c_str(), 1);

    // Our own X server, stopped by its pid at the end. Xvfb picks a free display itself
    // and names it once it takes connections, so tests side by side never share one.
    const auto [xvfb, name] = start_xvfb("1400x800x24");
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", name.c_str(), 1);
    // Xvfb names its display once it takes connections: no waiting for it here.
    Display* d = XOpenDisplay(name.c_str());
    if (d == nullptr) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        std::fprintf(stderr, "cannot open the display %s\n", name.c_str());
        return 1;
    }

    void* lib = dlopen(RHOMBEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    check(lib != nullptr, "the bundle loads");
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
    auto exit_ = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"));
    auto factory_of = reinterpret_cast<IPluginFactory* (*)()>(dlsym(lib, "GetPluginFactory"));
    entry(lib);
    IPluginFactory* factory = factory_of();
    const Uid cls = Uid::of(0xCD404C94, 0x16F849BB, 0x9B7C70CB, 0x3BF7E18B);
    void* obj = nullptr;
    factory->createInstance(reinterpret_cast<const char*>(cls.bytes.data()),
                            reinterpret_cast<const char*>(iids::IComponent.bytes.data()), &obj);
    auto* component = static_cast<IComponent*>(obj);
    auto* controller = query<IEditController>(component, iids::IEditController);
    HostApp app;
    component->initialize(&app);
    controller->initialize(&app);

    Host host;
    controller->setComponentHandler(&host.handler);
    IPlugView* view = controller->createView("editor");
    check(view != nullptr, "createView(\"editor\") gives a view");
    if (view == nullptr) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }

    // The host's window, sized as the view asks.
    ViewRect size{};
    view->getSize(&size);
    check(size.right == 1200 && size.bottom == 704, "the first size is 1200 x 704");
    ViewRect proposed{0, 0, 1200, 500};
    view->checkSizeConstraint(&proposed);
    check(proposed.right == 1200 && proposed.bottom == 704, "1200 wide keeps 704 high");
    XSetWindowAttributes attributes{};
    attributes.background_pixel = HOST_BACKGROUND;
    attributes.override_redirect = True;
    const Window top = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1200, 704, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(d, top, "Rhombel test host");
    XMapWindow(d, top);
    XSync(d, False);
    host.frame.loop = &host.loop;
    host.frame.display = d;
    host.frame.window = top;
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(top));

    check(view->attached(parent, "X11EmbedWindowID") == kResultFalse, "no frame, no run loop: attached refuses");
    check(view->attached(parent, "HWND") == kResultFalse, "the Windows type is refused");
    view->setFrame(&host.frame);
    check(view->attached(parent, "X11EmbedWindowID") == kResultOk, "attached");
    check(view->attached(parent, "X11EmbedWindowID") == kResultFalse, "a second attached is refused");
    check(children(d, top) == 1, "one child window in the host's window");
    check(host.loop.timers.size() == 1 && host.loop.fds.size() == 1 &&
              host.loop.timers[0].period == std::chrono::milliseconds(15),
          "a 15 ms timer and the connection's descriptor are registered");

    // The top bar at zoom 0.75: y = 17 points is row 12.
    const int bar_y = 12;
    const bool bar = host.shows(d, 3, bar_y, 0x1E222C);
    check(bar, "the top bar is drawn: " + hex(pixel(d, 3, bar_y)));
    check(host.painted(d, 1195, 700), "the screen reaches the far corner: " + hex(pixel(d, 1195, 700)));
    check(host.handler.log.empty(), "no edit told before any: " + joined(host.handler.log));
    check(host.frame.asked.empty(), "the first frame asks for no size");
    std::system(("import -window root -crop 1200x704+0+0 " + screenshot).c_str());

    // The preset chooser and its two arrows, found by their colour: the chooser on the
    // bar's middle row, the arrows below their triangles.
    std::vector<std::pair<int, int>> arrows, wide;
    for (const auto& r : runs(d, bar_y, 1200, 0x323C50))
        if (r.second > 60) wide.push_back(r);
    for (const auto& r : runs(d, bar_y + 7, 1200, 0x323C50))
        if (r.second >= 10 && r.second <= 20) arrows.push_back(r);
    check(!wide.empty() && arrows.size() >= 2, "the chooser and the preset arrows are found on the top bar");

    if (!wide.empty()) {
        // A click on the chooser opens the preset list over a dimmed screen; Escape closes it.
        const int cx = wide[0].first + 20;
        host.xdotool({"mousemove", std::to_string(cx), std::to_string(bar_y), "click", "1"});
        check(host.shows(d, 3, bar_y, 0x1E222C, false), "a click on the chooser dims the screen under a box");
        host.xdotool({"key", "Escape"});
        check(host.shows(d, 3, bar_y, 0x1E222C), "Escape closes the box");
        check(host.handler.log.empty(), "opening and closing a box is no edit: " + joined(host.handler.log));
    }
    if (arrows.size() >= 2) {
        // The next preset: an edit of the sound.
        const int nx = arrows[1].first + arrows[1].second / 2;
        host.xdotool({"mousemove", std::to_string(nx), std::to_string(bar_y), "click", "1"});
        host.until([&] { return host.handler.log.size() >= 4; });
        host.frames(20);
        check(edits_well_formed(host.handler.log),
              "the edit is told after the dirty mark inside begin/end: " + joined(host.handler.log));
        const std::size_t told = host.handler.log.size();
        host.frames(60);
        check(host.handler.log.size() == told, "frames without a change tell nothing");
    }

    // The sliders setting changed (here by the host's state): one resize request each.
    auto state_of = [&] {
        Stream s;
        component->getState(&s);
        return s.bytes;
    };
    auto set_sliders = [&](const std::string& level) {
        std::string text = state_of();
        const auto at = text.find("\"sliders\":");
        if (at != std::string::npos) text.erase(at, text.find_first_of(",}", at) + 1 - at);
        if (text.back() == '}' && text.size() > 2 && level != "3")
            text.insert(text.size() - 1, ",\"sliders\":" + level);
        Stream s;
        s.bytes = text;
        return component->setState(&s) == kResultOk;
    };
    const std::size_t told_before = host.handler.log.size();
    check(set_sliders("1"), "the host sets a state with sliders 1");
    host.until([&] { return !host.frame.asked.empty(); });
    host.frames(20);
    check(host.frame.asked.size() == 1,
          "one resize request for the change: " + std::to_string(host.frame.asked.size()));
    if (!host.frame.asked.empty()) {
        const ViewRect r = host.frame.asked[0];
        check(r.left == 0 && r.top == 0 && r.right == 1200 && r.bottom == 704, "the request is 1200 x 704");
    }
    check(set_sliders("3"), "the host sets a state with sliders 3");
    host.until([&] { return host.frame.asked.size() >= 2; });
    host.frames(20);
    check(host.frame.asked.size() == 2, "one more for the change back: " + std::to_string(host.frame.asked.size()));
    check(set_sliders("3"), "the same state again");
    host.frames(30);
    check(host.frame.asked.size() == 2, "no request without a change");
    check(host.handler.log.size() == told_before, "a state from the host is no edit to tell");

    // From the keyboard (the child window has the focus since the clicks): F2 cycles the
    // sliders setting, one request each; Alt+Page Down takes the next preset. Each is an
    // edit told in its own dirty, begin, perform, end group.
    for (int press = 1; press <= 2; ++press) {
        const std::size_t asked = host.frame.asked.size(), told = host.handler.log.size();
        host.xdotool({"key", "F2"});
        host.until([&] { return host.frame.asked.size() > asked && host.handler.log.size() >= told + 4; });
        host.frames(30);
        check(host.frame.asked.size() == asked + 1, "F2 press " + std::to_string(press) + ": one resize request, " +
                                                        std::to_string(host.frame.asked.size() - asked));
        check(host.handler.log.size() == told + 4 && edits_well_formed(host.handler.log),
              "F2 press " + std::to_string(press) + ": one edit told: " + joined(host.handler.log));
    }
    {
        const std::size_t told = host.handler.log.size();
        host.xdotool({"key", "alt+Next"});
        host.until([&] { return host.handler.log.size() >= told + 4; });
        host.frames(20);
        check(host.handler.log.size() > told && edits_well_formed(host.handler.log),
              "Alt+Page Down takes the next preset, an edit: " + joined(host.handler.log));
    }

    // The host resizes the view.
    ViewRect bigger{0, 0, 1000, 0};
    view->checkSizeConstraint(&bigger);
    XResizeWindow(d, top, 1000, static_cast<unsigned>(bigger.bottom));
    view->onSize(&bigger);
    check(bigger.bottom == 586, "1000 wide is 586 high");
    check(host.shows(d, 3, 10, 0x1E222C), "the resized editor draws its bar");
    check(host.painted(d, 995, 580), "and fills its new size: " + hex(pixel(d, 995, 580)));

    // Removed and attached again: a new child window and context; the sound stays.
    const std::string before = state_of();
    check(view->removed() == kResultOk, "removed");
    XSync(d, False);
    check(children(d, top) == 0, "the child window is gone");
    check(host.loop.timers.empty() && host.loop.fds.empty(), "the run-loop clients are unregistered");
    XClearWindow(d, top);
    XSync(d, False);
    check(pixel(d, 600, 400) == HOST_BACKGROUND, "the host's window shows again where the editor was");
    check(view->attached(parent, "X11EmbedWindowID") == kResultOk, "attached again");
    check(children(d, top) == 1, "a new child window");
    check(host.shows(d, 3, 10, 0x1E222C), "the editor draws again");
    check(state_of() == before, "the sound is as it was");

    // Hidden by its host without being removed, the editor rests: no frame and no
    // statistics line (the frames take them) until it is shown again. The host plays all
    // the while, so the player has a report ready once a second.
    {
        auto* processor = query<IAudioProcessor>(component, iids::IAudioProcessor);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        processor->setupProcessing(&setup);
        component->setActive(1);
        processor->setProcessing(1);
        Block block(512);
        // Serves the loop with a block played at each turn, for `seconds` or until `done`.
        auto playing = [&](double seconds, const std::function<bool()>& done) {
            host.loop.pump(seconds, [&] {
                processor->process(&block.data);
                return done && done();
            });
        };
        // The thread that calls process here is put on a policy of its own, which needs no
        // privilege, so that the log's first line can be seen to give it as it is.
        sched_param batch{};
        check(pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch) == 0, "the host's thread runs as BATCH");
        check(lines_in(stats_log) == 1, "the statistics log holds its header alone before any sound");
        playing(30, [&] { return lines_in(stats_log) >= 2; });
        check(lines_in(stats_log) >= 2, "a statistics line while the editor is seen");
        const std::string first = line_of(stats_log, 1);
        check(first.substr(first.rfind('\t') + 1) == "BATCH",
              "the first line gives the scheduling of the host's thread that calls process: " + first);

        // Each way rests for `rest` seconds: for the first, longer than one report's period,
        // so that a report waits for a frame; the second counts frames alone.
        struct Way {
            const char* name;
            double rest;
            std::function<void()> hide, show;
        };
        Window cover = 0;
        const Way ways[] = {
            {"the host's window unmapped", 1.5, [&] { XUnmapWindow(d, top); }, [&] { XMapWindow(d, top); }},
            {"the editor covered by another window", 0.3,
             [&] {
                 XSetWindowAttributes a{};
                 a.override_redirect = True;
                 cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1100, 700, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &a);
                 XMapRaised(d, cover);
             },
             [&] { XDestroyWindow(d, cover); }},
        };
        for (const Way& way : ways) {
            way.hide();
            XSync(d, False);
            host.frames(3);
            const unsigned long swaps_hidden = swaps;
            const std::size_t lines_hidden = lines_in(stats_log);
            playing(way.rest, {});
            check(swaps == swaps_hidden,
                  std::string(way.name) + ": no frame drawn, " + std::to_string(swaps - swaps_hidden));
            check(lines_in(stats_log) == lines_hidden, std::string(way.name) + ": no statistics line written");
            way.show();
            XSync(d, False);
            playing(30, [&] { return swaps > swaps_hidden && lines_in(stats_log) > lines_hidden; });
            check(swaps > swaps_hidden && lines_in(stats_log) > lines_hidden,
                  std::string(way.name) + ", then shown: frames and lines again");
        }
        check(host.shows(d, 3, 10, 0x1E222C), "the editor shown again draws its bar");
        processor->setProcessing(0);
        component->setActive(0);
        processor->release();
    }

    // The host destroys its window first: the editor forgets its own and removed is harmless.
    XDestroyWindow(d, top);
    XSync(d, False);
    check(host.until([&] { return host.loop.timers.empty() && host.loop.fds.empty(); }),
          "a destroyed parent ends the editor's window");
    check(view->removed() == kResultOk, "removed after the parent went");
    view->setFrame(nullptr);
    check(host.frame.refs == 0, "the frame's references are given back");
    view->release();

    controller->setComponentHandler(nullptr);
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    exit_();
    dlclose(lib);
    XCloseDisplay(d);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::filesystem::remove_all(scratch);
    std::fprintf(stderr, "%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
