// Loads the plug-in, opens its editor on an X server of its own (Xvfb) and asks Help for
// the user guide, whose opener (a stand-in on PATH that sleeps) is still running when the
// library goes; plays a few blocks, releases everything, calls ModuleExit and unloads the
// library. After ModuleExit this process runs its main thread only, and nothing of the
// library wakes when the opener ends after the unload.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "x_host.hpp"

namespace {

using namespace x_host;
namespace fs = std::filesystem;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    }
}

// The names of this process's threads.
std::vector<std::string> threads() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

std::string names_of(const std::vector<std::string>& list) {
    std::string names;
    for (const auto& n : list) names += " [" + n + "]";
    return names;
}

// A plug-in made with its editor in a window of the host's; F1 opens Help, whose User
// guide button starts the guide's opener. The host's thread runs the editor's frames
// while the opener starts; once a helper watches the running opener, the editor is
// removed and the plug-in and its factory released. True when the opener started.
bool guide_from_editor(IPluginFactory* (*factory_of)(), Display* d, const fs::path& opener_pid) {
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
    IPlugView* view = controller->createView("editor");
    check(view != nullptr, "createView(\"editor\")");
    bool started = false;
    if (view != nullptr) {
        ViewRect size{};
        view->getSize(&size);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x804020;
        attributes.override_redirect = True;
        const Window top = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(size.right),
                                         static_cast<unsigned>(size.bottom), 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        XMapWindow(d, top);
        XSync(d, False);
        RunLoop loop;
        Frame frame;
        frame.loop = &loop;
        frame.display = d;
        frame.window = top;
        view->setFrame(&frame);
        check(
            view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(top)), "X11EmbedWindowID") == kResultOk,
            "the editor is attached");
        // The top bar at zoom 0.75; a click there gives the editor the keyboard.
        check(shows(loop, d, 3, 12, 0x1E222C), "the editor draws its top bar");
        loop.xdotool({"mousemove", "3", "12", "click", "1"});
        loop.until([&] { return loop.fired >= 10; });
        loop.xdotool({"key", "F1"});
        check(shows(loop, d, 3, 12, 0x1E222C, false), "F1 opens Help over a dimmed screen");
        // The User guide button: the first run of its fill (#465470) at least 40 pixels long.
        int bx = -1, by = -1;
        const bool button = loop.until([&] {
            XSync(d, False);
            for (int y = 0; y < size.bottom; ++y)
                for (const auto& [x, n] : runs(d, y, size.right, 0x465470))
                    if (n >= 40) {
                        bx = x + n / 2;
                        by = y + 6;
                        return true;
                    }
            return false;
        });
        check(button, "Help shows its User guide button");
        if (by >= 0) {
            loop.xdotool({"mousemove", std::to_string(bx), std::to_string(by), "click", "1"});
            started = loop.until([&] { return fs::exists(opener_pid); });
            // The editor's frame does not wait for the opener: a helper watches it.
            check(loop.until([&] {
                const auto now = threads();
                return std::count(now.begin(), now.end(), "child watch") == 1;
            }),
                  "the opener runs on: a helper watches it:" + names_of(threads()));
        }
        check(started, "User guide starts the opener");
        check(view->removed() == kResultOk, "the editor is removed");
        view->setFrame(nullptr);
        view->release();
        XDestroyWindow(d, top);
        XSync(d, False);
    }
    controller->terminate();
    component->terminate();
    controller->release();
    check(component->release() == 0, "the plug-in with the editor is gone");
    check(factory->release() == 0, "its factory is gone");
    return started;
}

// One plug-in made, set up, played for 40 blocks, asked for its state and released
// with its factory; the loudest sample heard.
float play_once(IPluginFactory* (*factory_of)()) {
    IPluginFactory* factory = factory_of();
    const Uid cls = Uid::of(0xCD404C94, 0x16F849BB, 0x9B7C70CB, 0x3BF7E18B);
    void* obj = nullptr;
    check(factory->createInstance(reinterpret_cast<const char*>(cls.bytes.data()),
                                  reinterpret_cast<const char*>(iids::IComponent.bytes.data()), &obj) == kResultOk,
          "createInstance");
    auto* component = static_cast<IComponent*>(obj);
    auto* processor = query<IAudioProcessor>(component, iids::IAudioProcessor);
    HostApp app;
    component->initialize(&app);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    check(processor->setupProcessing(&setup) == kResultOk, "setupProcessing");
    check(component->setActive(1) == kResultOk, "setActive");
    Block b(512);
    float peak = 0;
    for (int block = 0; block < 40; ++block) {
        b.events.list.clear();
        if (block % 8 == 0) b.events.list.push_back(Events::note_on(10, 9, block % 16 ? 36 : 38, 0.9f));
        check(processor->process(&b.data) == kResultOk, "process");
        for (float v : b.left) peak = std::max(peak, std::abs(v));
    }
    Stream state;
    check(component->getState(&state) == kResultOk && !state.bytes.empty(), "getState");
    component->setActive(0);
    component->terminate();
    processor->release();
    check(component->release() == 0, "the plug-in is gone");
    check(factory->release() == 0, "the factory is gone");

    return peak;
}

}  // namespace

int main() {
    // The guide's opener: a stand-in first on PATH that notes its process id and sleeps.
    const fs::path scratch = fs::temp_directory_path() / ("rhombel-unload-" + std::to_string(getpid()));
    fs::create_directories(scratch / "bin");
    const fs::path opener_pid = scratch / "opener.pid";
    {
        std::ofstream script(scratch / "bin" / "xdg-open");
        script << "#!/bin/sh\necho $$ > '" << opener_pid.string() << "'\nexec sleep 60\n";
    }
    fs::permissions(scratch / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", ((scratch / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

    // An X server of our own for the editor, stopped by its pid at the end.
    const auto [xvfb, display_name] = start_xvfb("1400x800x24");
    Display* d = xvfb < 0 ? nullptr : XOpenDisplay(display_name.c_str());
    check(d != nullptr, "Xvfb runs");
    if (d == nullptr) return 1;
    setenv("DISPLAY", display_name.c_str(), 1);
    auto stop_xvfb = [&, xvfb = xvfb] {
        XCloseDisplay(d);
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        fs::remove_all(scratch);
    };

    void* handle = dlopen(RHOMBEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "FAIL: %s\n", dlerror());
        stop_xvfb();
        return 1;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exit_ = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto factory_of = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    check(entry && exit_ && factory_of, "the three exports");
    if (failures) {
        stop_xvfb();
        return 1;
    }
    check(entry(handle), "ModuleEntry");
    float peaks = 0;

    for (int round = 0; round < 2; ++round) {
        // The second round starts after ModuleExit, as a host that loads the library
        // again would: the kit's pool comes back.
        if (round == 1) check(entry(handle), "ModuleEntry again");
        if (round == 0) guide_from_editor(factory_of, d, opener_pid);
        const float peak = play_once(factory_of);
        check(peak > 0.01f, "the kit sounds");
        peaks = std::max(peaks, peak);
        if (round == 0) {
            const auto now = threads();
            check(std::count(now.begin(), now.end(), "child watch") == 1,
                  "the opener's watch still waits when the library goes:" + names_of(now));
        }
        check(exit_(), "ModuleExit");
        // A joined thread's entry under /proc leaves a moment after the join returns (on a
        // busy machine a longer moment); a thread still running stays.
        auto left_over = threads();
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             left_over.size() > 1 && std::chrono::steady_clock::now() < until; left_over = threads())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        check(left_over.size() == 1, "round " + std::to_string(round) +
                                         ": only the main thread is left after ModuleExit:" + names_of(left_over));
    }
    const std::size_t left = threads().size();
    // Kept loaded on request, so that a leak report can name the library's functions.
    if (std::getenv("RHOMBEL_VST_KEEP_LOADED") == nullptr) check(dlclose(handle) == 0, "dlclose");

    // The opener ends after the library has gone: nothing of the library waits for it.
    pid_t opener = 0;
    std::ifstream(opener_pid) >> opener;
    if (opener > 0) {
        kill(opener, SIGTERM);
        for (int i = 0; i < 100 && waitpid(opener, nullptr, WNOHANG) != opener; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop_xvfb();
    if (failures) return 1;
    std::printf("loaded, opened the guide, played (peak %.3f), unloaded; threads left: %zu\n",
                static_cast<double>(peaks), left);
    return 0;
}
