// Loads the plug-in, plays a few blocks through it, releases everything, calls
// ModuleExit and unloads it; afterwards this process runs its main thread only.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mini_host.hpp"

namespace {

using namespace mini_host;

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
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    Events events;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputEvents = &events;
    float peak = 0;
    for (int block = 0; block < 40; ++block) {
        events.list.clear();
        if (block % 8 == 0) events.list.push_back(Events::note_on(10, 9, block % 16 ? 36 : 38, 0.9f));
        check(processor->process(&data) == kResultOk, "process");
        for (float v : left) peak = std::max(peak, std::abs(v));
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
    void* handle = dlopen(RHOMBEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exit_ = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto factory_of = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    check(entry && exit_ && factory_of, "the three exports");
    if (failures) return 1;
    check(entry(handle), "ModuleEntry");
    float peaks = 0;

    for (int round = 0; round < 2; ++round) {
        // The second round starts after ModuleExit, as a host that loads the library
        // again would: the kit's pool comes back.
        if (round == 1) check(entry(handle), "ModuleEntry again");
        const float peak = play_once(factory_of);
        check(peak > 0.01f, "the kit sounds");
        peaks = std::max(peaks, peak);
        check(exit_(), "ModuleExit");
    }
    // A joined thread's entry under /proc leaves a moment after the join returns (on a busy
    // machine a longer moment); a thread still running stays.
    auto left_over = threads();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         left_over.size() > 1 && std::chrono::steady_clock::now() < until; left_over = threads())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string names;
    for (const auto& n : left_over) names += " [" + n + "]";
    check(left_over.size() == 1, "only the main thread is left:" + names);
    // Kept loaded on request, so that a leak report can name the library's functions.
    if (std::getenv("RHOMBEL_VST_KEEP_LOADED") == nullptr) check(dlclose(handle) == 0, "dlclose");
    if (failures) return 1;
    std::printf("loaded, played (peak %.3f), unloaded; threads left: %zu\n", static_cast<double>(peaks),
                left_over.size());
    return 0;
}
