// What a host's calls leave in one instance: a restored sound is the editor's too.
#include <memory>
#include <optional>
#include <string>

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

}  // namespace
