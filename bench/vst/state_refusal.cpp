// The plug-in's setState against a state far larger than any preset file: how long the
// refusal takes and how much memory it takes. The stream makes its bytes as they are read
// (a state of the instrument's own, then blanks), so the host's copy costs nothing here.
//
// usage: rhombel_vst_state_bench [MEGABYTES]      (default 300)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rhombel_vst/factory.hpp"
#include "rhombel_vst/vst3/component.hpp"
#include "rhombel_vst/vst3/iids.hpp"

namespace {

using namespace rhombel_vst::vst3;

// A read-only stream of `size` bytes: the text, then blanks.
class Padded final : public IBStream {
public:
    Padded(std::string text, std::uint64_t size) : text_(std::move(text)), size_(size) {}
    std::uint64_t at = 0;

    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult read(void* buffer, std::int32_t n, std::int32_t* done) override {
        const auto k = static_cast<std::int32_t>(std::min<std::uint64_t>(size_ - at, static_cast<std::uint64_t>(n)));
        auto* out = static_cast<char*>(buffer);
        const std::uint64_t from_text = at < text_.size() ? std::min<std::uint64_t>(text_.size() - at, k) : 0;
        std::memcpy(out, text_.data() + at, from_text);
        std::memset(out + from_text, ' ', static_cast<std::size_t>(k) - from_text);
        at += static_cast<std::uint64_t>(k);
        if (done) *done = k;
        return kResultOk;
    }
    tresult write(void*, std::int32_t, std::int32_t*) override { return kNotImplemented; }
    tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return kNotImplemented; }
    tresult tell(std::int64_t* pos) override {
        if (pos) *pos = static_cast<std::int64_t>(at);
        return kResultOk;
    }

private:
    std::string text_;
    std::uint64_t size_;
};

// A stream that keeps what is written.
class Kept final : public IBStream {
public:
    std::string bytes;
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult read(void*, std::int32_t, std::int32_t*) override { return kNotImplemented; }
    tresult write(void* buffer, std::int32_t n, std::int32_t* done) override {
        bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
        if (done) *done = n;
        return kResultOk;
    }
    tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return kNotImplemented; }
    tresult tell(std::int64_t* pos) override {
        if (pos) *pos = static_cast<std::int64_t>(bytes.size());
        return kResultOk;
    }
};

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
    auto* factory = new rhombel_vst::Factory();
    // The instrument's class id, as a host on Linux hands it over.
    static const unsigned char CLASS[16] = {0xCD, 0x40, 0x4C, 0x94, 0x16, 0xF8, 0x49, 0xBB,
                                            0x9B, 0x7C, 0x70, 0xCB, 0x3B, 0xF7, 0xE1, 0x8B};
    const auto& component_iid = rhombel_vst::vst3::iids::IComponent;
    void* obj = nullptr;
    if (factory->createInstance(reinterpret_cast<const char*>(CLASS),
                                reinterpret_cast<const char*>(component_iid.bytes.data()), &obj) != kResultOk) {
        std::fprintf(stderr, "no plug-in object\n");
        return 1;
    }
    auto* component = static_cast<IComponent*>(obj);
    Kept state;
    if (component->getState(&state) != kResultOk) {
        std::fprintf(stderr, "no state\n");
        return 1;
    }
    // The stream alone, as far as the plug-in reads it, for its share of the figure.
    {
        Padded alone(state.bytes, megabytes << 20);
        static char piece[4096];
        const auto start = std::chrono::steady_clock::now();
        std::int32_t got = 0;
        while (alone.at < (16u << 20) + 4096 && alone.read(piece, 4096, &got) == kResultOk && got > 0) {
        }
        std::printf("reading the first 16 MB of the stream alone: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const long before = peak_kib();
    Padded big(state.bytes, megabytes << 20);
    const auto start = std::chrono::steady_clock::now();
    const tresult answer = component->setState(&big);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("setState of a %llu MB state: %s in %.1f ms, %.1f MB read, peak memory +%.1f MB\n",
                static_cast<unsigned long long>(megabytes), answer == kResultOk ? "taken" : "refused", ms,
                static_cast<double>(big.at) / (1 << 20), static_cast<double>(peak_kib() - before) / 1024);
    component->terminate();
    component->release();
    factory->release();
    return 0;
}
