// The live program's slots, slot commands, background builds, preset identifiers and
// preset files, driven without a player: layer commands are recorded and applied to a
// real layer mixer, engines come from a fast stand-in builder and time from a hand clock.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/threaded.hpp"
#include "click_engine.hpp"
#include "file_test_support.hpp"
#include "rhombel/presets/sound_choice.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/osc/osc_in.hpp"
#include "rhombel/osc/picture_colour.hpp"
#include "rhombel/osc/player_link.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/layer_json.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace {

using namespace rhombel::live;
using rhombel_core::midi::EventKind;
using rhombel_core::stream::layers::LayerMix;
using Kind = LayerEdit::Kind;

// The lookup result is dereferenced unchecked, so this relies on "default" being a name
// player_preset knows.
Params default_sound() { return *rhombel::player_preset("default"); }

// Works on a by-value copy, so the caller's sound stays as it was until the result is assigned
// back. A rejected name or value marks the test failed but lets it run on.
Params with(Params p, const char* name, double value) {
    EXPECT_TRUE(p.set(name, value));
    return p;
}

// Only joins a path. The caller creates the file, or leaves it out on purpose when a test needs a
// path that leads nowhere.
std::filesystem::path scratch(const std::string& name) { return test_support::scratch_root() / name; }

// An App whose layer commands land in a real mixer when `apply` runs them.
struct Rig {
    // Same rate as the one given to App::detached in the constructor.
    LayerMix mix{48000};
    // Commands wait here until apply runs them, so a test can look at the App's state before the
    // mixer has changed.
    std::vector<LayerOp> ops;
    // Moves only when a test changes it, which makes the delay before a rebuild exact to the
    // millisecond.
    Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
    // Atomic because the build hook can run on a background thread while the test thread reads the
    // count.
    std::atomic<int> built{0};
    std::string fail_with;  // set: every build fails with this text
    // Shared by the engines the build hook makes, so the log outlives an engine that the mixer
    // drops.
    std::shared_ptr<test_support::ClickLog> log = std::make_shared<test_support::ClickLog>();
    // Declared last so that it is destroyed first: the hooks hold a pointer to this Rig and use
    // the members above, which must still exist while the App shuts down.
    std::unique_ptr<App> app;

    Rig() {
        Hooks hooks;
        hooks.layers = [this](LayerOp op) { ops.push_back(std::move(op)); };
        hooks.now = [this] { return clock; };
        // Counts before it looks at fail_with, so a failed build counts too. fail_with is a plain
        // string read here, so tests change it only when no build is in flight.
        hooks.build = [this](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            ++built;
            if (!fail_with.empty()) return rhombel_core::fail_text(fail_with);
            return EnginePtr(std::make_unique<test_support::ClickEngine>(log));
        };
        app = App::detached(default_sound(), "Vororor Ida", 48000, std::move(hooks));
    }
    // Runs the commands in the order they were pushed and then empties the list, so a second call
    // without new commands changes nothing.
    void apply() {
        for (auto& op : ops) op(mix);
        ops.clear();
    }
    // Ticks until no build is in flight (at most 5 s), then applies the commands.
    void settle() {
        // 2500 rounds of 2 ms give the 5 s limit. The loop does not move the hand clock, so a
        // rebuild set for a later time has to be made due by the test before it settles.
        for (int i = 0; i < 2500 && (!app->builds.empty() || app->rebuild_at); ++i) {
            app->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        apply();
    }
    // layer_edit takes its target slot from the open box, so the edit tests need this call first.
    void open_box(std::size_t s) { app->dialog = Dialog{Dialog::Slots{s, 0, 0}}; }
};

TEST(LiveSlots, ChannelsLabel) {
    const struct {
        // Bit 0 stands for channel 1. 0xC007 has bits 0, 1, 2, 14 and 15 set: three neighbours
        // join into "1-3", while a run of only two stays a pair, "15,16".
        std::uint16_t mask;
        const char* text;
    } cases[] = {{0, ""},          {0x8000, "16"},        {0x0003, "1,2"}, {0xC007, "1-3,15,16"},
                 {0xFFFF, "1-16"}, {0x0237, "1-3,5,6,10"}};
    for (const auto& c : cases) EXPECT_EQ(channels_label(c.mask), c.text) << c.mask;
}

// Two forms of a built-in's identifier are in play: the kept form carries its name, the list form
// its index. kept_preset_id goes from index to name and list_preset_id goes back, giving nullopt
// when nothing matches.
TEST(LiveSlots, PresetIdentifiers) {
    const auto list = rhombel::built_ins();
    ASSERT_FALSE(list.empty());
    const std::string first = "set:" + list[0].name;
    // The size is one past the last index, so "set:" followed by it is the smallest number out of
    // range.
    const std::string n = std::to_string(list.size());
    // kept_preset_id
    EXPECT_EQ(kept_preset_id("set:0"), first);
    // A leading plus is accepted as part of the number, so this is index 0 as well.
    EXPECT_EQ(kept_preset_id("set:+0"), first);
    // None of these is a usable index: no digits, a minus, a space, trailing letters, a number
    // past the end, one too large for 64 bits, or another kind of identifier. Each comes back
    // unchanged instead of failing.
    for (const std::string& id :
         std::vector<std::string>{"set:", "set:+", "set:-0", "set: 0", "set:0x", std::string("set:") + n,
                                  std::string("set:99999999999999999999"), std::string("builtin:default"),
                                  std::string("file:/x/y.json"), std::string("a/b.json")})
        EXPECT_EQ(kept_preset_id(id), id);
    // list_preset_id: kept forms round trip
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool earlier_same = false;
        // Names need not be unique. A name leads back to the first entry that has it, so a later
        // duplicate could not return to its own index and is skipped.
        for (std::size_t j = 0; j < i; ++j) earlier_same = earlier_same || list[j].name == list[i].name;
        if (earlier_same) continue;
        EXPECT_EQ(list_preset_id(kept_preset_id("set:" + std::to_string(i))), "set:" + std::to_string(i));
    }
    EXPECT_EQ(list_preset_id("builtin:default"), "builtin:default");
    // "set:0" finds nothing here because this direction reads the text after "set:" as a name, not
    // as an index.
    for (const char* none : {"set:0", "set:", "builtin:", "builtin:other", "file:", "set:No Such Kit Anywhere"})
        EXPECT_EQ(list_preset_id(none), std::nullopt) << none;
    const auto file = scratch("Two Words.json");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // lookup. The path must lead to a file: its parent folder is refused below.
    std::ofstream(file) << "{}";
    EXPECT_EQ(list_preset_id(file.string()), file.string());
    EXPECT_EQ(list_preset_id("file:" + file.string()), "file:" + file.string());
    EXPECT_EQ(list_preset_id("file:" + file.parent_path().string()), std::nullopt);
    // preset_name_of
    const struct {
        // For a path the name is the last component without its last extension, so "b.c.json"
        // gives "b.c". Both slash directions separate, a trailing slash is ignored, a leading dot
        // does not start an extension, and ".." gives an empty name.
        std::string id, name;
    } names[] = {{"builtin:default", "Vororor Ida"},
                 {"builtin:Other", "Other"},
                 {"set:0", list[0].name},
                 {"set:Any Name", "Any Name"},
                 {"set:", ""},
                 {"file:/a/Two Words.json", "Two Words"},
                 {"/a/b.c.json", "b.c"},
                 {"C:\\kits\\Warm.json", "Warm"},
                 {"/a/folder/", "folder"},
                 {"/a/.hidden", ".hidden"},
                 {"/a/..", ""},
                 {"file:", ""}};
    for (const auto& c : names) EXPECT_EQ(preset_name_of(c.id), c.name) << c.id;
}

TEST(LiveSlots, HeardRuleAndSoloMuteTexts) {
    Rig r;
    App& a = *r.app;
    a.slot_on = {true, true, false, false};
    const struct {
        // The rows build on each other, so their order matters. After the third row A and B are
        // both muted, and the solo on C cannot make anything sound because C is off; unmuting A in
        // the fifth row is enough to hear it again.
        std::size_t slot;
        bool solo;
        const char* status;
    } steps[] = {
        {1, true, "Slot B is solo. Heard now: B."},
        {1, false, "Slot B is muted. Heard now: A."},  // mute clears solo
        {0, false, "Slot A is muted. Heard now: nothing."},
        {2, true, "Slot C is solo (it is off). Heard now: nothing."},
        {0, false, "Slot A is no longer muted. Heard now: A."},  // a solo on an off slot silences nobody
        {2, true, "Slot C is no longer solo (it is off). Heard now: A."},
    };
    for (const auto& s : steps) {
        a.solo_or_mute(s.slot, s.solo);
        EXPECT_EQ(a.status, s.status);
    }
    // The compared sound heard mutes every slot; the compare layer only then is heard.
    r.apply();
    a.compare = Compare{"other", default_sound()};
    // While the compared sound is heard, heard() is false for every slot, whatever their on and
    // mute flags say. Clearing the flag brings A back without touching those flags.
    a.compare->hearing = true;
    a.push_audible();
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) EXPECT_FALSE(a.heard(i));
    a.compare->hearing = false;
    EXPECT_TRUE(a.heard(0));
}

TEST(LiveSlots, LiveSetAddsTheGreatestChannelLevel) {
    Rig r;
    App& a = *r.app;
    LayerSettings s;
    s.level = 2;
    s.channels = (1u << 9) | (1u << 10);  // channels 10 and 11
    // The channel levels are still at their starting values here, so the slot's own level passes
    // through unchanged.
    EXPECT_EQ(a.live_set(s).level, 2.0f);
    // Index 9 is channel 10, matching bit 9 of the mask.
    a.channel_levels[9] = -6;
    a.channel_levels[10] = -3;
    // The greater of -6 and -3 is added to the slot's level: 2 + (-3) = -1. Adding both would give
    // -7.
    EXPECT_EQ(a.live_set(s).level, -1.0f);
}

TEST(LiveSlots, PushMixReleasesOnlyForChannelsOrOctave) {
    Rig r;
    App& a = *r.app;
    auto log = std::make_shared<test_support::ClickLog>();
    // Put straight into the mixer with its own log, so the log holds only what the pushed settings
    // cause.
    r.mix.set(0, std::make_unique<test_support::ClickEngine>(log), LayerSettings{});
    a.mix[0].level = -6;
    a.mix[0].delay = 20;
    a.push_mix(0);
    r.apply();
    // New level and delay values reach the mixer without ending held notes.
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(r.mix.slots[0]->settings.level, -6.0f);
    a.mix[0].channels = 1u << 9;
    a.push_mix(0);
    r.apply();
    // A changed channel mask releases everything, since the note-offs for held keys might arrive
    // on a channel the slot no longer hears. Keys 21 to 108 make 88 note-offs, and three pedal
    // releases follow.
    ASSERT_EQ(log->events.size(), 88u + 3u);
    EXPECT_EQ(log->events.front().kind, EventKind::NoteOff(21));
    EXPECT_EQ(log->events[87].kind, EventKind::NoteOff(108));
    EXPECT_EQ(log->events[88].kind, EventKind::Sustain(0));
    EXPECT_EQ(log->events[90].kind, EventKind::Soft(0));
    EXPECT_EQ(r.mix.slots[0]->settings.channels, 1u << 9);
}

THREADED_TEST(LiveSlots, RoomFollowsTheEditedSlotThenStays) {
    Rig r;
    App& a = *r.app;
    a.push_room();
    r.apply();
    EXPECT_EQ(r.mix.room_mask, 0);  // one slot on
    // The second slot that sounds is what brings the shared room into use. The edited slot A gives
    // the room, and the mask has one bit for each slot on.
    a.toggle_layer(1);
    r.apply();
    EXPECT_EQ(a.room_slot, 0u);
    EXPECT_EQ(r.mix.room_mask, 0b11);
    a.toggle_layer(2);
    EXPECT_EQ(a.room_slot, 0u);
    a.toggle_layer(0);  // B and C on, A still edited
    r.apply();
    // A is still edited but no longer on, so it cannot give the room, which passes to B. The mask
    // 0b110 is B and C.
    EXPECT_EQ(a.room_slot, 1u);
    EXPECT_EQ(r.mix.room_mask, 0b110);
    EXPECT_EQ(r.mix.room_slot, 1u);
    a.use_room(2);
    EXPECT_EQ(a.status, "The layers play in slot C's room.");
    EXPECT_EQ(a.room_slot, 2u);
    // A is off, so the request is answered with a text and the room stays with C.
    a.use_room(0);
    EXPECT_EQ(a.status, "Slot A's room is used once it is on with another slot.");
    EXPECT_EQ(a.room_slot, 2u);
}

TEST(LiveSlots, HeardLayersCarryAMutedRoom) {
    Rig r;
    App& a = *r.app;
    a.slot_on = {true, true, false, false};
    a.room_slot = 1;
    // B is silent but its room is the one in use, so it must stay in the list of heard layers;
    // otherwise A would lose its room.
    a.slot_muted[1] = true;
    a.mix[0].level = -3;
    const HeardLayers h = a.heard_layers();
    ASSERT_EQ(h.layers.size(), 2u);
    EXPECT_EQ(h.layers[0].slot, 0u);
    EXPECT_EQ(h.layers[0].level, -3.0f);
    EXPECT_EQ(h.layers[1].slot, 1u);
    // Tells whoever renders the list that the room's slot is there for its room only and adds no
    // sound of its own.
    EXPECT_TRUE(h.room_only);
    EXPECT_EQ(h.room_mask, 0b11);
    EXPECT_EQ(h.room_slot, 1u);
}

THREADED_TEST(LiveSlots, SlotCommandsAndTheirTexts) {
    Rig r;
    App& a = *r.app;
    a.toggle_layer(0);
    EXPECT_EQ(a.status, "Slot A is the only one sounding, so it stays on. Turn another on first.");
    EXPECT_TRUE(a.slot_on[0]);

    // Alone and edited: switching moves the running engine when sound and settings match.
    r.settle();
    // With nothing in flight and no rebuild pending, any later rise of the build count comes from
    // the switch itself.
    r.app->rebuild_at.reset();
    const int before = r.built;
    r.mix.set(0, std::make_unique<test_support::ClickEngine>(r.log), LayerSettings{});
    EXPECT_TRUE(a.switch_slot(1));
    EXPECT_EQ(a.status, "Slot B.");
    EXPECT_EQ(a.slot, 1u);
    EXPECT_EQ(a.slot_on, (std::array<bool, 4>{false, true, false, false}));
    r.apply();
    // No new build: the engine placed in slot A was moved to B, which leaves A empty in the mixer.
    EXPECT_EQ(r.built, before);
    EXPECT_FALSE(r.mix.slots[0].has_value());
    EXPECT_TRUE(r.mix.slots[1].has_value());

    // Different settings: a build of the target instead.
    a.mix[2].level = -6;
    EXPECT_TRUE(a.switch_slot(2));
    EXPECT_EQ(a.builds.size(), 1u);
    r.settle();

    a.toggle_layer(0);
    EXPECT_EQ(a.status, "Slot A is on (Vororor Ida). Sounding now: A + C.");
    EXPECT_TRUE(a.keep_status);
    // With A and C both sounding, the switch only changes which slot is edited. D stays off, so
    // the call returns false.
    EXPECT_FALSE(a.switch_slot(3));
    EXPECT_EQ(a.status, "Editing slot D. It is off: On in its box turns it on.");
    a.toggle_layer(0);  // A and C on, editing D: C is left and becomes the edited slot
    EXPECT_EQ(a.status, "Slot A is off. Editing slot C, the one that sounds.");
    EXPECT_EQ(a.slot, 2u);

    // The edited slot's sound lives in a.params, so this changes C, and the copy to B has to take
    // it from there.
    a.params = with(a.params, "drum_hardness", 0.3);
    a.copy_to_slot(2);
    a.copy_to_slot(1);
    EXPECT_EQ(a.status, "Slot C copied to B.");
    EXPECT_EQ(a.slots[1].params.get("drum_hardness"), 0.3);
    // The copy takes the sound but not the mix settings: C was set to -6 dB above and B stays at 0
    // dB. B also ends up without undo steps.
    EXPECT_EQ(a.mix[1].level, 0.0f);
    EXPECT_TRUE(a.slots[1].undo.empty());
}

TEST(LiveSlots, LayerEditSteps) {
    Rig r;
    App& a = *r.app;
    // Without an open box there is no target slot, so the edit is ignored and sets no status.
    a.layer_edit({Kind::Level, 1});  // no box open: nothing
    EXPECT_EQ(a.status, "");
    r.open_box(1);
    a.mix[1].level = 11.5f;
    a.mix[1].delay = 245;
    a.mix[1].octave = -3;
    const struct {
        // Values are steps added to the current setting and held to its range: 11.5 + 1 stops at
        // 12, and an octave of -3 stays there. For channels the value is an index to toggle: 25
        // wraps to 9, channel 10. From "all" a toggle selects just that channel, and removing the
        // last one returns to all.
        Kind kind;
        std::int8_t value;
        const char* status;
    } steps[] = {
        {Kind::Level, 1, "Slot B is at +12 dB in the mix."},
        {Kind::Level, -52, "Slot B is at -40 dB in the mix."},
        {Kind::Level, 40, "Slot B is at +0 dB in the mix."},
        {Kind::Octave, -1, "Slot B plays 3 octaves down."},
        {Kind::Octave, 2, "Slot B plays 1 octave down."},
        {Kind::Octave, 1, "Slot B plays at pitch."},
        {Kind::Octave, 2, "Slot B plays 2 octaves up."},
        {Kind::Delay, 1, "Slot B plays everything 250 ms later."},
        {Kind::Delay, -60, "Slot B plays without delay."},
        {Kind::Channel, 9, "Slot B listens to channel 10."},
        {Kind::Channel, 9, "Slot B listens to all channels."},
        {Kind::Channel, 0, "Slot B listens to channel 1."},
        {Kind::Channel, 1, "Slot B listens to channels 1,2."},
        {Kind::Channel, 2, "Slot B listens to channels 1-3."},
        {Kind::Channel, 25, "Slot B listens to channels 1-3,10."},
        {Kind::AllChannels, 0, "Slot B listens to all channels."},
    };
    for (const auto& s : steps) {
        // Set again before each step, because every edit must clear it, even one that changes
        // nothing, such as the octave step below -3.
        a.layered = true;
        a.layer_edit({s.kind, s.value});
        EXPECT_EQ(a.status, s.status);
        EXPECT_FALSE(a.layered);
    }
    // From channels 1 to 15, toggling 16 gives every channel.
    a.mix[1].channels = 0x7FFF;
    a.layer_edit({Kind::Channel, 15});
    EXPECT_EQ(a.status, "Slot B listens to all channels.");
    a.layer_edit({Kind::Close, 0});
    EXPECT_FALSE(a.dialog.has_value());
}

THREADED_TEST(LiveBuilds, ThreeQuickMovesMakeOneBuild) {
    Rig r;
    App& a = *r.app;
    for (int move = 0; move < 3; ++move) {
        // Each move pushes the due time back: moves at 0, 100 and 200 ms set it to 250, 350 and
        // 450. The clock stands at 300 after the loop, so 149 more gives 449, still too early, and
        // 1 more reaches 450, when the build starts.
        a.rebuild_at = r.clock + std::chrono::milliseconds(250);
        a.tick();
        r.clock += std::chrono::milliseconds(100);
    }
    EXPECT_EQ(r.built, 0);
    EXPECT_TRUE(a.builds.empty());
    r.clock += std::chrono::milliseconds(149);  // 1 ms before 250 ms after the third move
    a.tick();
    EXPECT_TRUE(a.builds.empty());
    EXPECT_TRUE(a.rebuild_at.has_value());
    r.clock += std::chrono::milliseconds(1);
    a.tick();
    // The build has started (a quick one may already be taken by the same tick).
    EXPECT_FALSE(a.rebuild_at.has_value());
    EXPECT_TRUE(a.builds.size() == 1u || r.built == 1);
    r.settle();
    EXPECT_EQ(r.built, 1);
    EXPECT_TRUE(r.mix.slots[0].has_value());
}

THREADED_TEST(LiveBuilds, DueBuildsErrorsAndSlotsTurnedOff) {
    Rig r;
    App& a = *r.app;
    a.status = "kept";
    a.start_build_slot(0);
    a.start_build_slot(0);  // under way: marked due
    EXPECT_TRUE(a.build_again[0]);
    r.settle();
    // Two requests give two builds: the second was only marked while the first ran, and started
    // once that one was done.
    EXPECT_EQ(r.built, 2);
    EXPECT_EQ(a.status, "kept");  // an installed engine leaves a message it did not set

    r.fail_with = "the kit cannot be made...";
    a.start_build_slot(0);
    r.settle();
    // The error's trailing dots are reduced to the sentence's single full stop.
    EXPECT_EQ(a.status, "The sound could not be updated: the kit cannot be made.");
    EXPECT_TRUE(r.mix.slots[0].has_value());  // the old engine plays on

    r.fail_with.clear();
    a.start_build_slot(0);
    r.settle();
    EXPECT_EQ(a.status, "");  // the next install takes the failure's message away
    const int before = r.built;
    a.slot_on[1] = true;
    a.start_build_slot(1);
    a.start_build_slot(1);
    // Results are taken up in tick, and none has run since the build started, so however quick the
    // build is, the slot is already off when its engine arrives and the engine is dropped.
    a.slot_on[1] = false;
    r.settle();
    EXPECT_FALSE(r.mix.slots[1].has_value());
    EXPECT_EQ(r.built, before + 1);  // the due build was not started
    EXPECT_FALSE(a.build_again[1]);

    // A compare result after the comparison ended is dropped.
    a.compare = Compare{"x", default_sound()};
    a.compare->hearing = true;
    a.start_build_slot(COMPARE_INDEX);
    // Ends the comparison before any tick can take the result, for the same reason as with the
    // slot above.
    a.compare.reset();
    r.settle();
    EXPECT_FALSE(r.mix.slots[COMPARE_INDEX].has_value());
}

TEST(LivePresets, ExactJsonBytesAndReadBack) {
    Rig r;
    App& a = *r.app;
    // Single form from the edited sound.
    auto [single, written] = a.preset_json();
    EXPECT_EQ(written, (std::vector<std::size_t>{0}));
    const std::string single_text = rhombel::preset_file_text(single);
    EXPECT_TRUE(single_text.starts_with("{\n  \"base\": \"default\",\n  \"params\": {\n    \""));
    // The text ends with the closing brace, without a newline.
    EXPECT_TRUE(single_text.ends_with("\n  }\n}"));
    auto back = rhombel::preset_layers(single_text, "x", "default");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->layered);
    EXPECT_EQ(back->layers[0].params, a.params);

    // Layered: A on every channel at 0 dB, B an octave down on channel 10 at -6 dB, 15 ms.
    a.slot_on[1] = true;
    // Positional: level, delay, channel mask and octave come first, so reordering the struct's
    // fields would change this test's meaning.
    a.mix[1] = LayerSettings{-6.0f, 15.0f, 1u << 9, -1, 0};
    a.slots[1].params = with(a.slots[1].params, "drum_hardness", 0.5);
    a.params = with(a.params, "drum_hardness", 0.75);
    auto [doc, slots] = a.preset_json();
    EXPECT_EQ(slots, (std::vector<std::size_t>{0, 1}));
    const std::string text = rhombel::preset_file_text(doc);
    auto layer_text = [&](std::size_t s) {
        std::string params;
        bool first = true;
        // Going through a json object sorts the keys by name, as the written file has them,
        // whatever order iter() gives. dump() then formats each number the same way as the writer.
        nlohmann::json p = nlohmann::json::object();
        // sound_params gives the edited slot's current values, which for A are in a.params, and
        // the stored ones for B.
        for (const auto& [spec, value] : a.sound_params(s).iter()) p[std::string(spec->name)] = value;
        for (const auto& [k, v] : p.items()) {
            params += first ? "" : ",\n";
            params += "        \"" + k + "\": " + v.dump();
            first = false;
        }
        return params;
    };
    // Keys are in alphabetical order at each level. A full channel mask is written as "all", any
    // other as a list of channel numbers counted from 1, so bit 9 appears as 10.
    const std::string expected =
        "{\n  \"base\": \"default\",\n  \"layers\": [\n    {\n      \"base\": \"default\",\n"
        "      \"channels\": \"all\",\n      \"delay\": 0.0,\n      \"level\": 0.0,\n"
        "      \"octave\": 0,\n      \"params\": {\n" +
        layer_text(0) +
        "\n      },\n      \"slot\": \"A\"\n    },\n    {\n      \"base\": \"default\",\n"
        "      \"channels\": [\n        10\n      ],\n      \"delay\": 15.0,\n"
        "      \"level\": -6.0,\n      \"octave\": -1,\n      \"params\": {\n" +
        layer_text(1) + "\n      },\n      \"slot\": \"B\"\n    }\n  ],\n  \"room\": \"A\"\n}";
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find("\"drum_hardness\": 0.75"), std::string::npos);
    auto read = rhombel::preset_layers(text, "x", "default");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->layered);
    ASSERT_EQ(read->layers.size(), 2u);
    EXPECT_EQ(read->layers[0].params, a.params);
    EXPECT_EQ(read->layers[1].params, a.slots[1].params);
    EXPECT_EQ(read->layers[1].channels, 1u << 9);
    EXPECT_EQ(read->layers[1].level, -6.0f);
    EXPECT_EQ(read->layers[1].octave, -1);
    EXPECT_TRUE(read->layers[0].room);
    // A level held as a 32-bit float is written widened.
    a.mix[1].level = 0.1f;
    EXPECT_NE(rhombel::preset_file_text(a.preset_json().first).find("0.10000000149011612"), std::string::npos);
}

// Writes a layered preset whose layers set only the hardness and take the rest from the base. An
// empty slot text leaves out the "slot" key, so the reader has to place the layer itself.
std::string write_layered(const std::string& name, const std::vector<std::pair<const char*, double>>& layers) {
    nlohmann::json doc = {{"base", "default"}, {"layers", nlohmann::json::array()}};
    for (const auto& [slot, hardness] : layers) {
        nlohmann::json l = {{"params", {{"drum_hardness", hardness}}}};
        if (slot[0] != '\0') l["slot"] = slot;
        doc["layers"].push_back(l);
    }
    const auto path = scratch(name);
    std::ofstream(path) << doc.dump();
    return path.string();
}

THREADED_TEST(LivePresets, OpeningSingleAndLayeredPresets) {
    Rig r;
    App& a = *r.app;
    a.slot = 1;  // edit B while A sounds: the preset's layers are C and A
    a.slot_on = {true, false, false, false};
    const std::string two = write_layered("Two Layers.json", {{"C", 0.2}, {"A", 0.4}});
    a.open_preset("file:" + two);
    EXPECT_EQ(a.status, "Loaded Two Layers: 2 layers (C, A). Undo brings back the slots as they were.");
    // The first layer in the file, C, becomes the edited slot and, as the file names no room, also
    // gives the room. B was edited before but is not in the preset.
    EXPECT_EQ(a.slot, 2u);
    EXPECT_EQ(a.slot_on, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(a.params.get("drum_hardness"), 0.2);
    EXPECT_EQ(a.room_slot, 2u);
    EXPECT_TRUE(a.layered);
    EXPECT_TRUE(a.keep_status);
    EXPECT_EQ(a.opened->second, "Two Layers");
    r.settle();
    EXPECT_EQ(a.status, "Loaded Two Layers: 2 layers (C, A). Undo brings back the slots as they were.");

    // Undo of the layout.
    Layout before = *a.saved_layout;
    EXPECT_EQ(before.slot, 1u);
    a.restore_layout(std::move(before));
    EXPECT_EQ(a.slot, 1u);
    EXPECT_EQ(a.slot_on, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_FALSE(a.layered);
    r.settle();

    // Five layers without slot keys: the fourth and fifth go to D, the fifth wins.
    const std::string five = write_layered("Five.json", {{"", 0.1}, {"", 0.2}, {"", 0.3}, {"", 0.4}, {"", 0.5}});
    a.open_preset(five);
    EXPECT_EQ(a.status, "Loaded Five: 5 layers (A, B, C, D, D). Undo brings back the slots as they were.");
    // Both the fourth and the fifth layer land in D, so the status counts five layers and names D
    // twice, yet D holds 0.5, not 0.4.
    EXPECT_EQ(a.sound_params(3).get("drum_hardness"), 0.5);
    r.settle();

    // A layered preset over a layered one empties the slots only the old one used.
    const std::string ac = write_layered("AC.json", {{"A", 0.6}, {"C", 0.7}});
    a.open_preset(ac);
    EXPECT_EQ(a.slot_on, (std::array<bool, 4>{true, false, true, false}));
    // B and D were filled by the five-layer preset and are not in this one, so they are back to
    // the starting sound's name.
    EXPECT_EQ(a.slots[1].preset_name, "Vororor Ida");
    EXPECT_EQ(a.slots[3].preset_name, "Vororor Ida");

    // A single preset over a layered one: other slots emptied and off, settings reset.
    a.mix[2].level = -5;
    a.slot_muted[0] = true;
    a.open_preset("set:0");
    EXPECT_FALSE(a.layered);
    // The preset goes into whichever slot is edited, and only that one may remain on.
    const std::size_t e = a.slot;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        EXPECT_EQ(a.slot_on[i], i == e) << i;
        EXPECT_EQ(a.mix[i].level, 0.0f);
        EXPECT_FALSE(a.slot_muted[i]);
    }
    EXPECT_EQ(a.preset_name, rhombel::built_ins()[0].name);
    // Due at the current time, not 250 ms later as after a quick parameter move, so the next tick
    // can start it.
    EXPECT_EQ(a.rebuild_at, r.clock);
    r.settle();

    // Failures change nothing and say so.
    const Params kept = a.params;
    const struct {
        // The shown text is the preset's readable name: the file name without folder and
        // extension, or the text after the prefix. The last row's index is one past the end of the
        // list.
        std::string id, shown;
    } bad[] = {{"builtin:nothing", "nothing"},
               {"file:" + scratch("Gone Away.json").string(), "Gone Away"},
               {"set:" + std::to_string(rhombel::built_ins().size()), std::to_string(rhombel::built_ins().size())}};
    for (const auto& b : bad) {
        a.open_preset(b.id);
        EXPECT_EQ(a.status, "Can't open the preset \u201c" + b.shown +
                                "\u201d: the file is damaged or was made by another version of Rhombel.");
        EXPECT_EQ(a.params, kept);
    }
}

THREADED_TEST(LivePresets, OpenedLayeredPresetRendersAsTheCommandLineDoes) {
    const std::string path = write_layered("Render Me.json", {{"A", 0.3}, {"B", 0.8}});
    const double rate = 48000;
    const std::vector<rhombel_core::midi::Timed> events = {{0.0, 0, EventKind::NoteOn(36, 100)},
                                                           {0.25, 0, EventKind::NoteOn(38, 90)}};
    // The live program's heard layers, built and mixed as an offline render does.
    Rig r;
    r.app->open_preset(path);
    const HeardLayers heard = r.app->heard_layers();
    LayerMix live(rate);
    // No layer command reaches this mixer, so the room fields have to be copied over by hand.
    live.room_mask = heard.room_mask;
    live.room_slot = heard.room_slot;
    for (const auto& l : heard.layers) {
        rhombel::EngineSpec spec{l.params, r.app->seed, 0};
        // A real engine, unlike those of the Rig's build hook, since the audio itself is compared.
        auto engine = spec.build(rate);
        ASSERT_TRUE(engine) << engine.error();
        live.set(l.slot, std::move(*engine), settings_of(l));
    }
    // The command line's engine for the same preset file.
    rhombel::SoundChoice args;
    args.preset_file = path;
    auto cli = args.engine(rhombel_core::params::Params{}, rate);
    ASSERT_TRUE(cli) << cli.error();
    const auto a = rhombel_core::stream::render_offline_timed(live, events, rate, 0.5).samples;
    const auto b = rhombel_core::stream::render_offline_timed(**cli, events, rate, 0.5).samples;
    ASSERT_EQ(a.left.size(), b.left.size());
    // Compared sample for sample without tolerance, so a small difference in level, room or order
    // of mixing shows up.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// "/qv/presets" names the sound open since the start as its current preset: the default
// preset, a built-in preset the command line named in any spelling, a preset file.
THREADED_TEST(LivePresets, TheListNamesTheStartingSound) {
    const auto folder = test_support::fresh_dir("list_at_start");
    const std::string file = (folder / "Own Kit.json").string();
    std::ofstream(file) << R"({"base": "Late Set", "params": {"gain": 1}})";
    struct Case {
        const char* preset;
        std::optional<std::string> file;
        std::string id;
    };
    // Identifiers come back in kept form, by the built-in's proper name rather than the spelling
    // given. In the last row the file wins over the preset name beside it, and the file's own base
    // does not appear in the identifier.
    const Case cases[] = {
        {"default", std::nullopt, "builtin:default"},
        {"late-set", std::nullopt, "set:Late Set"},
        {"Open Kit", std::nullopt, "set:Open Skies"},
        {"Warehouse", file, "file:" + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        LiveArgs args;
        args.silent = true;
        args.home = folder;
        args.sound.preset = c.preset;
        args.sound.preset_file = c.file;
        Hooks hooks;
        hooks.build = [](const rhombel::EngineSpec&, double) -> rhombel_core::Result<EnginePtr> {
            return EnginePtr(std::make_unique<test_support::ClickEngine>(std::make_shared<test_support::ClickLog>()));
        };
        auto made = App::make(args, std::move(hooks));
        ASSERT_TRUE(made) << made.error();
        // The first star opens the Result, the second the pointer inside it. The reference is good
        // only while made lives, that is, until the end of this case.
        App& app = **made;
        auto server = rhombel::osc::listen(rhombel::osc::player_side(*app.player), 0, "Rhombel",
                                           rhombel::osc::vivid_colour_finder());
        ASSERT_TRUE(server) << server.error();
        app.osc.emplace(std::move(*server));

        // Port 0 lets the system choose a free port, which local_port reads back below for the
        // reply address. The socket must be bound before the tick, so that the reply has somewhere
        // to wait.
        auto peer = rhombel::sys::linux::UdpSocket::bind_loopback(0);
        ASSERT_TRUE(peer) << peer.error();
        // A reply that never comes then fails the test after 5 s instead of hanging it.
        ASSERT_TRUE(peer->set_receive_timeout(5000));
        rhombel::osc::PresetAsk ask;
        ask.from = rhombel::sys::linux::SocketAddress::loopback(*peer->local_port());
        // Goes straight into the queue of preset requests, so the following tick finds it without
        // waiting for a datagram to arrive.
        ASSERT_TRUE(app.osc->presets->send(ask));
        app.tick();
        // Larger than any UDP datagram, so the list cannot be cut off.
        std::vector<std::uint8_t> buf(65536);
        rhombel::sys::linux::SocketAddress from;
        const auto n = peer->receive(buf, from);
        // Must hold before the cast to an unsigned size below, which would turn a negative result
        // into a huge length.
        ASSERT_GT(n, 0);
        std::vector<rhombel::osc::Message> got;
        rhombel::osc::element(std::span(buf.data(), static_cast<std::size_t>(n)), std::nullopt, got, 0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].address, "/qv/presets_list");
        // Only the first two arguments are checked, the identifier and the unsaved mark; the rest
        // of the list may vary in length.
        ASSERT_GE(got[0].args.size(), 2u);
        EXPECT_TRUE(got[0].args[0].is_str());
        EXPECT_EQ(got[0].args[0].s, c.id);  // the current id
        EXPECT_TRUE(got[0].args[1].is_int());
        EXPECT_EQ(got[0].args[1].i, 0);  // nothing unsaved
    }
}

}  // namespace
