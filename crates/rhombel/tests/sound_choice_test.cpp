// A sound choice: the parameter sets made from it, the engines built from it, and the
// engine spec built from a sound.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/threaded.hpp"
#include "file_test_support.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/presets/sound_choice.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace {

using namespace test_support;
using rhombel::SoundChoice;
using rhombel_core::params::Params;

TEST(SoundParams, PresetThenSpaceThenSetsInOrder) {
    SoundChoice s;
    auto plain = s.params();
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, Params{});  // "default" names no built-in: the table defaults
    auto player = s.player_params();
    ASSERT_TRUE(player);
    EXPECT_EQ(*player, *rhombel::player_preset("default"));
    EXPECT_NE(*player, *plain);

    for (const char* name : {"late-set", "LATESET", "Late Set"}) {
        s.preset = name;
        auto late = s.params();
        ASSERT_TRUE(late) << name;
        const auto* built_in = rhombel::built_in_named("Late Set");
        ASSERT_NE(built_in, nullptr);
        EXPECT_EQ(*late, rhombel::preset_layers(built_in->json, built_in->name, "default")->layers[0].params);
        EXPECT_EQ(*s.player_params(), *late);  // a chosen preset is the same for both
    }

    s.preset = "default";
    s.space = "Studio";
    s.sets = {"reverb_amount=0.5", "gain = 2 ", "gain=3"};
    auto adjusted = s.params();
    ASSERT_TRUE(adjusted);
    EXPECT_EQ(adjusted->get("reverb_amount"), 0.5);  // the set comes after the Space choice
    EXPECT_EQ(adjusted->get("gain"), 3);
}

TEST(SoundParams, FailuresPassTheirMessages) {
    struct Case {
        std::function<void(SoundChoice&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](SoundChoice& s) { s.preset = "nope"; }, "unknown preset 'nope' (see `rhombel-cli presets`)"},
        {[](SoundChoice& s) { s.space = "Moon"; }, "no space called 'Moon' (see `rhombel-cli selections`)"},
        {[](SoundChoice& s) { s.sets = {"gain=x"}; }, "invalid number in 'gain=x'"},
        {[](SoundChoice& s) { s.sets = {"volume=1"}; }, "unknown parameter 'volume' (see `rhombel-cli params`)"},
        {[](SoundChoice& s) { s.curves = {"hardness=1,2,3,4,5,6,7,8"}; },
         "'hardness' takes no curve (no knob takes one yet)"},
        {[](SoundChoice& s) { s.preset_file = "/nonexistent/p.json"; },
         "cannot read preset file /nonexistent/p.json: No such file or directory"},
    };
    for (const Case& c : cases) {
        SoundChoice s;
        c.change(s);
        auto p = s.params();
        ASSERT_FALSE(p) << c.message;
        EXPECT_EQ(p.error(), c.message);
        auto q = s.player_params();
        ASSERT_FALSE(q);
        EXPECT_EQ(q.error(), c.message);
    }
}

TEST(SoundParams, LayeredFileGivesItsFirstLayer) {
    ScratchDir dir;
    const auto path = dir.path() / "layers.json";
    write_file(path, R"({"layers": [{"params": {"gain": 2}}, {"params": {"gain": 5}}]})");
    SoundChoice s;
    s.preset_file = path.string();
    s.sets = {"kick_size=20"};
    auto p = s.params();
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->get("gain"), 2);
    EXPECT_EQ(p->get("kick_size"), 20);
}

// Renders one kick and one snare for a few blocks.
std::vector<float> few_blocks(rhombel_core::stream::Engine& e) {
    std::vector<float> out;
    std::array<float, 1024> l{}, r{};
    e.event_on(0, 9, rhombel_core::midi::EventKind::NoteOn(36, 110));
    e.event_on(500, 9, rhombel_core::midi::EventKind::NoteOn(38, 90));
    for (int b = 0; b < 4; ++b) {
        e.process(l, r);
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

THREADED_TEST(SoundEngine, KitEngineFromTheSetAndSeed) {
    SoundChoice s;
    s.preset = "nope";  // params fails, but engine builds from the set it is given
    auto engine = s.engine(Params{}, 44100);
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ((*engine)->layers(), nullptr);
    const auto a = few_blocks(**engine);

    rhombel::EngineSpec spec;  // the same sound and seed through an engine spec
    auto same = spec.build(44100);
    ASSERT_TRUE(same);
    EXPECT_EQ(few_blocks(**same), a);

    spec.seed = 2;
    auto other = spec.build(44100);
    ASSERT_TRUE(other);
    EXPECT_NE(few_blocks(**other), a);
}

THREADED_TEST(EngineSpec, DynamicsSetting) {
    rhombel::EngineSpec spec;
    spec.dynamics = 75;
    auto refused = spec.build(44100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "parameter 'dynamics' = 75 out of range [0, 60]");
    EXPECT_EQ(spec.params, Params{});

    // Not above 0: the sound's own range, so the same render as no setting.
    spec.dynamics = -3;
    auto own = spec.build(44100);
    ASSERT_TRUE(own);
    spec.dynamics = 18;
    auto narrow = spec.build(44100);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(spec.params.get("dynamics"), 0);  // the spec's own set is not changed
    EXPECT_NE(few_blocks(**narrow), few_blocks(**own));
}

}  // namespace

namespace {

THREADED_TEST(SoundEngine, LayeredPresetBuildsAMixer) {
    ScratchDir dir;
    const auto path = dir.path() / "layers.json";
    // Four layers without slots: positions A, B, C, then D again for the fourth.
    write_file(path, R"({"room": "B", "layers": [{"params": {"gain": 2}, "level": -6},
        {"channels": [10]}, {"octave": 1}, {"delay": 20}, {"params": {"gain": 1}}]})");
    SoundChoice s;
    s.preset_file = path.string();
    auto engine = s.engine(Params{}, 44100);
    ASSERT_TRUE(engine) << engine.error();
    auto* mix = (*engine)->layers();
    ASSERT_NE(mix, nullptr);
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_TRUE(mix->slots[slot].has_value()) << slot;
    EXPECT_FALSE(mix->slots[4].has_value());
    EXPECT_EQ(mix->room_mask, 0b1111);
    EXPECT_EQ(mix->room_slot, 1u);
    // The fourth layer, replaced by the fifth before anything plays, is never built.
    EXPECT_TRUE(mix->ringing.empty());
    EXPECT_FALSE(few_blocks(**engine).empty());

    // However many layers a preset lists, only what can sound is built (5,000 engines
    // would take gigabytes and minutes).
    std::string many = R"({"layers": [)";
    for (int i = 0; i < 5000; ++i) many += std::string(i ? "," : "") + R"({"slot": ")" + "ABCD"[i % 4] + "\"}";
    write_file(path, many + "]}");
    auto built = s.engine(Params{}, 44100);
    ASSERT_TRUE(built) << built.error();
    auto* four = (*built)->layers();
    ASSERT_NE(four, nullptr);
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_TRUE(four->slots[slot].has_value()) << slot;
    EXPECT_TRUE(four->ringing.empty());

    // The options act on every layer, and their failure is reported once.
    s.sets = {"volume=1"};
    auto refused = s.engine(Params{}, 44100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unknown parameter 'volume' (see `rhombel-cli params`)");
}

}  // namespace
