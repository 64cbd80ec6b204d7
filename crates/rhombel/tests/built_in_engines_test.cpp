// Every built-in preset becomes a playable kit: its engine builds and a strike on
// every General MIDI drum note renders finite, audible sound.
#include <cmath>
#include <ranges>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/midi/event_kind.hpp"

namespace {

using rhombel_core::midi::EventKind;

THREADED_TEST(BuiltInEngines, EveryBuiltInBuildsAndSounds) {
    const double rate = 44100;
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the threads are what is checked, and every build takes the same
    // road through the pool: three builds show it as well as all of them, in a fifth of the
    // time. The other builds check every built-in.
    const std::size_t builds = 3;
#else
    const std::size_t builds = rhombel::built_ins().size();
#endif
    for (const auto& b : rhombel::built_ins() | std::views::take(builds)) {
        SCOPED_TRACE(b.name);
        const auto layers = rhombel::preset_layers(b.json, b.name, "default");
        ASSERT_TRUE(layers) << layers.error();
        const rhombel::EngineSpec spec{layers->layers[0].params, 7, 0};
        auto engine = spec.build(rate);
        ASSERT_TRUE(engine) << engine.error();
        std::vector<float> left(1024), right(1024);
        double peak = 0;
        bool finite = true;
        for (int key = 35; key <= 81; ++key) {
            (*engine)->event_on(0, 9, EventKind::NoteOn(static_cast<std::uint8_t>(key), 100));
            (*engine)->process(left, right);
            for (std::size_t i = 0; i < left.size(); ++i) {
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                peak = std::max({peak, std::fabs(double(left[i])), std::fabs(double(right[i]))});
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 1e-3);
        EXPECT_LT(peak, 64.0);
    }
}

}  // namespace
