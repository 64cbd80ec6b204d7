// What a host's calls leave in one instance: a restored sound is the editor's too, and
// the host's reset leaves the instance playing as a new one would.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/threaded.hpp"
#include "mini_host.hpp"
#include "rhombel/live/action.hpp"
#include "rhombel_vst/plugin.hpp"

namespace {

using namespace mini_host;
using rhombel_vst::Plugin;

// A plug-in object held as a host holds one, released at the end.
struct Held {
    Plugin* p = new Plugin(std::make_shared<rhombel_vst::Locked<std::optional<rhombel_vst::Kept>>>(),
                           std::make_shared<rhombel_vst::Locked<rhombel_vst::Host>>());
    ~Held() {
        (void)p->component.terminate();
        p->release();
    }
    tresult setup(double rate, std::int32_t block) {
        ProcessSetup s{kRealtime, kSample32, block, rate};
        return p->processor.setupProcessing(&s);
    }
    std::string state() {
        Stream s;
        EXPECT_EQ(p->component.getState(&s), kResultOk);
        return s.bytes;
    }
    tresult give(std::string text) {
        Stream s;
        s.bytes = std::move(text);
        return p->component.setState(&s);
    }
    rhombel::live::App& app() { return p->kept->value->hosted->app(); }

    // Waits (up to a minute) until the start over for a reset is ready.
    bool ready_for_reset() {
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard lock(p->spare->mutex);
                if (p->spare->fresh) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    struct Strike {
        std::int32_t frame;
        std::int16_t pitch;
        float velocity;
    };
    // `frames` frames in blocks of `block` in the process mode `mode`, with the strikes at
    // their frames; both channels one after the other.
    std::vector<float> play(std::int32_t frames, std::int32_t block, const std::vector<Strike>& strikes,
                            std::int32_t mode = kRealtime) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        for (std::int32_t at = 0; at < frames; at += block) {
            const std::int32_t n = std::min(block, frames - at);
            Events events;
            for (const Strike& s : strikes)
                if (s.frame >= at && s.frame < at + n)
                    events.list.push_back(Events::note_on(s.frame - at, 9, s.pitch, s.velocity));
            float* channels[] = {left.data() + at, right.data() + at};
            AudioBusBuffers out{2, 0, {channels}};
            ProcessData d{};
            d.processMode = mode;
            d.symbolicSampleSize = kSample32;
            d.numSamples = n;
            d.numOutputs = 1;
            d.outputs = &out;
            d.inputEvents = &events;
            EXPECT_EQ(p->processor.process(&d), kResultOk);
        }
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }
};

// The volume a project kept is the one the editor shows and steps from, whole or not.
THREADED_TEST(VstInstance, ARestoredVolumeIsTheEditorsAndStepsFromThere) {
    Held h;
    ASSERT_EQ(h.setup(48000, 512), kResultOk);
    struct Case {
        double kept;
        std::uint8_t step;
        double after;
    };
    const Case cases[] = {{-6.0, rhombel::live::Action::VOLUME_UP, -5.0},
                          {-6.0, rhombel::live::Action::VOLUME_DOWN, -7.0},
                          {2.5, rhombel::live::Action::VOLUME_UP, 3.5},
                          {18.0, rhombel::live::Action::VOLUME_UP, 18.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << " dB, action " << int(c.step));
        nlohmann::json j = nlohmann::json::parse(h.state());
        j["volume"] = c.kept;
        ASSERT_EQ(h.give(j.dump()), kResultOk);
        EXPECT_EQ(h.app().volume, c.kept);
        rhombel::live::Action a;
        a.code = c.step;
        h.app().run_action(a);
        EXPECT_EQ(h.app().volume, c.after);
        EXPECT_EQ(nlohmann::json::parse(h.state())["volume"], c.after);
    }
}

// The host's reset, setProcessing(false) or setActive(false) then true, clears the sound:
// a kit still ringing from a crash and the repeated strikes' variation start over, so the
// instance then plays what a new instance with the same state plays. Blocks processed
// offline after realtime ones (Ardour's export, which resets only after it) clear it too,
// once: an export cleared again at a later block would cut its own notes.
THREADED_TEST(VstInstance, TheHostsResetLeavesTheInstanceAsNew) {
    using Strike = Held::Strike;
    const std::vector<Strike> before = {{300, 38, 0.9f}, {5000, 36, 1.0f}, {9000, 49, 1.0f}, {15000, 38, 0.6f}};
    const std::vector<Strike> after = {{700, 38, 0.9f}, {4000, 38, 0.9f}, {9500, 36, 0.7f}, {12000, 42, 0.8f}};
    const std::int32_t frames = 24000;
    nlohmann::json state;
    std::vector<float> fresh;
    {
        Held first;
        ASSERT_EQ(first.setup(48000, 512), kResultOk);
        state = nlohmann::json::parse(first.state());
        state["volume"] = -6.0;
        ASSERT_EQ(first.give(state.dump()), kResultOk);
        fresh = first.play(frames, 512, after);
    }
    float peak = 0.0f;
    for (const float x : fresh) peak = std::max(peak, std::abs(x));
    ASSERT_GT(peak, 0.05f);

    struct Reset {
        const char* name;
        std::function<void(Plugin&)> call;
        std::int32_t mode = kRealtime;  // of the blocks after
    };
    const Reset resets[] = {{"setProcessing(false)",
                             [](Plugin& p) {
                                 EXPECT_EQ(p.processor.setProcessing(0), kResultOk);
                                 EXPECT_EQ(p.processor.setProcessing(1), kResultOk);
                             }},
                            {"deactivate and activate",
                             [](Plugin& p) {
                                 EXPECT_EQ(p.processor.setProcessing(0), kResultOk);
                                 EXPECT_EQ(p.component.setActive(0), kResultOk);
                                 EXPECT_EQ(p.component.setActive(1), kResultOk);
                                 EXPECT_EQ(p.processor.setProcessing(1), kResultOk);
                             }},
                            {"setActive(false) then true",
                             [](Plugin& p) {
                                 EXPECT_EQ(p.component.setActive(0), kResultOk);
                                 EXPECT_EQ(p.component.setActive(1), kResultOk);
                             }},
                            {"blocks processed offline", [](Plugin&) {}, kOffline}};
    Held h;
    ASSERT_EQ(h.setup(48000, 256), kResultOk);
    ASSERT_EQ(h.give(state.dump()), kResultOk);
    for (const Reset& r : resets) {
        SCOPED_TRACE(r.name);
        // Played into, the instance rings; without the reset its next notes differ.
        (void)h.play(frames, 256, before);
        ASSERT_TRUE(h.ready_for_reset());
        r.call(*h.p);
        const auto got = h.play(frames, 64, after, r.mode);
        ASSERT_EQ(got.size(), fresh.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != fresh[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u);
    }
    // A reset with nothing played since the sound was new changes nothing either.
    Held idle;
    ASSERT_EQ(idle.setup(48000, 512), kResultOk);
    ASSERT_EQ(idle.give(state.dump()), kResultOk);
    resets[1].call(*idle.p);
    EXPECT_EQ(idle.play(frames, 512, after), fresh);
}

}  // namespace
