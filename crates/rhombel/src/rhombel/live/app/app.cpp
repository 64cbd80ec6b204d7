/*
 * Holds the state of four sound slots and a fifth layer for comparing, and keeps the sounding
 * LayerMix in step with it. The edited slot's sound lives in the App's own fields, the other
 * sounds in slots. Commands change these fields, pass operations on the mix through send and have
 * new engines built by workers. tick, the frame step, starts a rebuild that is due, collects
 * finished engines and hands them over, so a changed sound reaches the mix some ticks after the
 * edit.
 */
#include "rhombel/live/app/app.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/layer_json.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/reverb/reverb_types.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::midi::EventKind;
using rhombel_core::stream::layers::Layer;
using rhombel_core::stream::layers::LayerMix;

void check_slot(std::size_t s) {
    if (s >= SLOT_COUNT) rhombel_core::abort_with("a slot above D");
}

// Every key 21..108 off, then the three pedals up, at block offset 0.
void release_all(rhombel_core::stream::Engine& engine) noexcept {
    for (int key = rhombel_core::midi::LOWEST_KEY; key <= rhombel_core::midi::HIGHEST_KEY; ++key)
        engine.event(0, EventKind::NoteOff(static_cast<std::uint8_t>(key)));
    engine.event(0, EventKind::Sustain(0));
    engine.event(0, EventKind::Sostenuto(0));
    engine.event(0, EventKind::Soft(0));
}

// New settings for an occupied layer; a change of channels or octave lets go first.
void apply_settings(Layer& layer, const LayerSettings& settings) noexcept {
    // Keys now held were started under the old channels and octave, and their releases might not
    // match under the new ones, so they are let go first. A change of level or delay leaves them
    // sounding.
    if (layer.settings.channels != settings.channels || layer.settings.octave != settings.octave) {
        release_all(*layer.engine);
        layer.held.clear();
    }
    layer.settings = settings;
}

// Layers that were retired from this slot and still ring out follow its mute too; otherwise a
// muted slot would leave its tail audible.
void set_muted(LayerMix& mix, std::size_t index, bool muted) noexcept {
    if (mix.slots[index]) mix.slots[index]->muted = muted;
    for (auto& r : mix.ringing)
        if (r && r->slot == index) r->muted = muted;
}

// The text with its final full stops removed.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Keeps the list's order: slots 0 and 2 with " + " between give "A + C".
std::string joined_letters(const std::vector<std::size_t>& list, std::string_view between) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += between;
        out += letter(list[i]);
    }
    return out;
}

}  // namespace

App::App(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.midi) hooks_.midi = MidiPorts::none();
}

App::~App() {
    closing->store(true);
    // A file render still rendering stops (nothing is written); one already writing its
    // file finishes it. The workers are joined when they are dropped.
    if (rendering) rendering->stop->store(true);
}

// All slots start with the same sound and an empty undo list, and start serves as both the current
// and the loaded values, so changed() is false at first. No engine is built here.
std::unique_ptr<App> App::detached(const Params& start, const std::string& name, double rate, Hooks hooks) {
    std::unique_ptr<App> app(new App(std::move(hooks)));
    app->params = start;
    app->loaded = start;
    app->preset_name = name;
    for (Slot& s : app->slots) s = Slot{start, start, name, {}};
    app->rate = rate;
    return app;
}

// With the hook set, everything timed by now(), such as rebuild_at and the peak hold, follows the
// caller's clock.
Clock::time_point App::now() const { return hooks_.now ? hooks_.now() : Clock::now(); }

// The layers hook comes before the player. With neither, the operation is dropped; the App's
// fields still hold the state, and fresh_layers can describe the layers from them.
void App::send(LayerOp op) {
    if (hooks_.layers) {
        hooks_.layers(std::move(op));
    } else if (player) {
        // With a second slot on, the layer pool's threads come up here, before the render
        // thread can want them: it never starts them itself. Only the first time does
        // anything.
        if (player->pieces && std::count(slot_on.begin(), slot_on.end(), true) >= 2)
            rhombel_core::stream::layers::layer_pool().start();
        player->layers(std::move(op));
    }
}

// ---------------------------------------------------------------- slots and the mix

bool App::heard(std::size_t i) const {
    // A slot is heard when it is on, not muted and, if some slot that is on is solo, solo itself.
    // A solo on a slot that is off silences nothing: with A and B on and B solo only B is heard,
    // and once B is off A is heard again. While the comparison is heard, no slot is.
    check_slot(i);
    if (compare && compare->hearing) return false;
    if (!slot_on[i] || slot_muted[i]) return false;
    bool any_solo = false;
    for (std::size_t j = 0; j < SLOT_COUNT; ++j) any_solo = any_solo || (slot_on[j] && slot_solo[j]);
    return !any_solo || slot_solo[i];
}

// Adds the greatest channel level among the channels the layer listens to; a level of 0 counts as
// not set. With channels 0, 1 and 2 at -6, -3 and 0, a layer level of 2 becomes 2 - 3 = -1. It
// works on a copy, so mix keeps the level the user chose.
LayerSettings App::live_set(LayerSettings settings) const {
    std::optional<float> greatest;
    for (std::size_t c = 0; c < 16; ++c)
        if (((settings.channels >> c) & 1) != 0 && channel_levels[c] != 0.0f)
            greatest = greatest ? std::max(*greatest, channel_levels[c]) : channel_levels[c];
    settings.level += greatest.value_or(0.0f);
    return settings;
}

void App::push_mix(std::size_t s) {
    check_slot(s);
    // Worked out here and captured by value, so the operation reads nothing of the App when it
    // runs later. A slot still without an engine is passed over; tick_builds reads the settings
    // afresh when the engine arrives.
    const LayerSettings settings = live_set(mix[s]);
    send([s, settings](LayerMix& m) {
        if (m.slots[s]) apply_settings(*m.slots[s], settings);
    });
}

// Sends the mutes of all five layers in one operation, because one solo or mute can change what is
// heard of the others. The fifth, the comparison, is audible just when heard() answers false for
// every slot.
void App::push_audible() {
    std::array<bool, 5> muted{};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) muted[i] = !heard(i);
    muted[COMPARE_INDEX] = !(compare && compare->hearing);
    send([muted](LayerMix& m) {
        for (std::size_t i = 0; i < muted.size(); ++i) set_muted(m, i, muted[i]);
    });
    push_room();
}

// Picks the slot whose room the layers share. With two or more on, the present choice stays only
// if two or more were on at the last call too and its slot is still on; otherwise the edited slot
// is taken if it is on, else the lowest one that is. Turning B on beside A while A is edited
// therefore gives A's room.
void App::push_room() {
    const auto on = static_cast<std::size_t>(std::count(slot_on.begin(), slot_on.end(), true));
    if (on >= 2) {
        const auto last = std::count(room_last_on.begin(), room_last_on.end(), true);
        if (!(last >= 2 && slot_on[room_slot])) {
            if (slot_on[slot]) {
                room_slot = slot;
            } else {
                room_slot = static_cast<std::size_t>(std::find(slot_on.begin(), slot_on.end(), true) - slot_on.begin());
            }
        }
    }
    room_last_on = slot_on;
    // One bit for each slot that is on: A and C give 0b0101. A slot that is on alone leaves the
    // mask 0.
    std::uint8_t mask = 0;
    if (on >= 2)
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (slot_on[i]) mask = static_cast<std::uint8_t>(mask | (1u << i));
    const std::size_t room = room_slot;
    send([mask, room](LayerMix& m) {
        m.room_mask = mask;
        m.room_slot = room;
    });
}

// Only takes layers away: those of slots that are off, and the comparison's once there is none.
// New engines come in through tick_builds.
void App::sync_layers() {
    const auto on = slot_on;
    const bool comparing = compare.has_value();
    // The records the retired engines ring out in are made here, not on the audio thread.
    std::array<std::unique_ptr<rhombel_core::stream::layers::Ringing>, SLOT_COUNT + 1> records;
    for (auto& r : records) r = LayerMix::ring_record();
    send([on, comparing, records = std::move(records)](LayerMix& m) mutable {
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (!on[i]) m.retire(i, true, records[i]);
        if (!comparing) m.retire(COMPARE_INDEX, true, records[SLOT_COUNT]);
    });
    push_room();
}

// Read a slot's sound through this and sound_name rather than from slots: the entry of the edited
// slot is out of date while its sound is in the App's fields.
const Params& App::sound_params(std::size_t i) const {
    check_slot(i);
    return i == slot ? params : slots[i].params;
}

const std::string& App::sound_name(std::size_t i) const {
    check_slot(i);
    return i == slot ? preset_name : slots[i].preset_name;
}

// Describes each slot that is on as an engine still to be built, muted ones included, so that the
// mix can be set up from nothing in the state the App is in.
FreshLayers App::fresh_layers() const {
    FreshLayers f;
    std::size_t on = 0;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (!slot_on[i]) continue;
        ++on;
        f.layers.push_back(
            FreshLayer{i, EngineSpec{sound_params(i), seed, build_dynamics}, live_set(mix[i]), !heard(i)});
    }
    if (on >= 2)
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (slot_on[i]) f.room_mask = static_cast<std::uint8_t>(f.room_mask | (1u << i));
    f.room_slot = room_slot;
    f.rate = rate;
    f.build = hooks_.build;
    return f;
}

// Unlike fresh_layers this lists only what is heard now, with the levels as they stand in mix,
// without the channel levels that live_set adds.
HeardLayers App::heard_layers() const {
    HeardLayers out;
    auto layer_of = [&](std::size_t i) {
        LayerPreset p;
        p.params = sound_params(i);
        p.slot = i;
        p.level = mix[i].level;
        p.delay = mix[i].delay;
        p.channels = mix[i].channels;
        p.octave = mix[i].octave;
        return p;
    };
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (heard(i)) out.layers.push_back(layer_of(i));
    if (std::count(slot_on.begin(), slot_on.end(), true) >= 2)
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (slot_on[i]) out.room_mask = static_cast<std::uint8_t>(out.room_mask | (1u << i));
    out.room_slot = room_slot;
    const bool has_room =
        std::any_of(out.layers.begin(), out.layers.end(), [&](const LayerPreset& p) { return p.slot == room_slot; });
    // The shared room can belong to a slot that is not heard. Its layer is then added last and
    // flagged as being there for the room alone: with A and B on, the room in B and B muted, the
    // list is A, B with room_only set.
    if (out.room_mask != 0 && !out.layers.empty() && !has_room) {
        out.layers.push_back(layer_of(room_slot));
        out.room_only = true;
    }
    return out;
}

// Puts the default sound into slot s, or leaves the slot as it was when that sound cannot be read.
// slot_on and mix are not touched; the callers see to them.
void App::vacate(std::size_t s) {
    check_slot(s);
    auto p = player_preset("default");
    if (!p) return;
    slots[s] = Slot{*p, *p, std::string(product::current().default_preset), {}};
}

std::optional<std::string> App::reverb_type() const {
    // An amount of 0 is Off whatever the other values are. After that the first type whose values
    // all lie within 1e-9 of the sliders is named, and none when the sliders fit no type.
    if (params.get("reverb_amount") == 0.0) return std::string("Off");
    for (const auto& type : rhombel_core::dsp::reverb_types()) {
        bool all = true;
        for (std::size_t k = 0; k < rhombel_core::dsp::REVERB_PARAMS.size() && all; ++k)
            all = std::abs(params.get(rhombel_core::dsp::REVERB_PARAMS[k]) - type.values[k]) < 1e-9;
        if (all) return std::string(type.name);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- slot commands

// The App's own sound goes to its slot entry and slot `to`'s sound becomes the App's.
void App::take_edited(std::size_t to) {
    // The App's sound must be put away before the next lines overwrite it. Each undo list travels
    // with its sound, so undo after a switch acts on the slot now edited.
    slots[slot] = Slot{std::move(params), std::move(loaded), std::move(preset_name), std::move(undo)};
    Slot next = std::move(slots[to]);
    params = std::move(next.params);
    loaded = std::move(next.loaded);
    preset_name = std::move(next.preset_name);
    undo = std::move(next.undo);
    slots[to] = Slot{params, loaded, preset_name, {}};  // stale while edited
    slot = to;
    rebuild_at.reset();
}

// Moves the editing to another slot. If the edited slot was the only one on, the sound follows it:
// `to` goes on in its place and the answer is true. Otherwise the slots that are on stay as they
// are and the answer is false.
bool App::switch_slot(std::size_t to) {
    check_slot(to);
    if (to == slot) return false;
    const std::size_t from = slot;
    const bool alone = std::count(slot_on.begin(), slot_on.end(), true) == 1 && slot_on[from];
    take_edited(to);
    if (!alone) {
        status = slot_on[to] ? fmt::format("Editing slot {}.", letter(to))
                             : fmt::format("Editing slot {}. It is off: On in its box turns it on.", letter(to));
        return false;
    }
    slot_on[from] = false;
    slot_on[to] = true;
    const bool building = std::any_of(builds.begin(), builds.end(), [&](const Build& b) { return b.index == from; });
    const LayerSettings& a = mix[from];
    const LayerSettings& b = mix[to];
    const bool same_settings =
        a.level == b.level && a.delay == b.delay && a.channels == b.channels && a.octave == b.octave;
    // params is the new slot's sound by now. If it equals the old slot's, the mix settings agree
    // and no build for the old slot is running, the engine moves over instead of being built
    // again.
    if (!building && slots[from].params == params && same_settings) {
        const LayerSettings settings = live_set(mix[to]);
        send([from, to, settings, record = LayerMix::ring_record()](LayerMix& m) mutable {
            // A layer already in the target is retired first, so that it rings out rather than
            // being overwritten by the move. As channels and octave agree, apply_settings releases
            // no keys.
            m.retire(to, true, record);
            if (!m.slots[from]) return;
            m.slots[to] = std::move(m.slots[from]);
            m.slots[from].reset();
            apply_settings(*m.slots[to], settings);
        });
    } else {
        start_build_slot(to);
    }
    push_audible();
    status = fmt::format("Slot {}{}.", letter(to), heard(to) ? "" : " (muted)");
    return true;
}

void App::toggle_layer(std::size_t s) {
    check_slot(s);
    // Marks the slots as the user's own arrangement: with layered false, opening a plain preset
    // later leaves the other slots alone.
    layered = false;
    if (slot_on[s]) {
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (i != s && slot_on[i]) others.push_back(i);
        if (others.empty()) {
            status = fmt::format("Slot {} is the only one sounding, so it stays on. Turn another on first.", letter(s));
            return;
        }
        slot_on[s] = false;
        sync_layers();
        push_audible();
        status = fmt::format("Slot {} is off.", letter(s));
        // When a single slot is left sounding, the editing moves to it, so that the sliders act on
        // something that is heard.
        if (others.size() == 1 && others[0] != slot) {
            take_edited(others[0]);
            status = fmt::format("Slot {} is off. Editing slot {}, the one that sounds.", letter(s), letter(others[0]));
        }
        return;
    }
    // Set at once although the engine comes later: tick_builds drops a finished engine whose slot
    // is off.
    slot_on[s] = true;
    start_build_slot(s);
    push_audible();
    std::vector<std::size_t> on;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i]) on.push_back(i);
    status = fmt::format("Slot {} is on ({}). Sounding now: {}.", letter(s), rhombel_core::one_line(sound_name(s)),
                         joined_letters(on, " + "));
    keep_status = true;
}

// Applies one control of the layer settings box to the slot that box shows, and does nothing when
// the box is not open. On and Close return at once; the other kinds change a copy of the settings,
// which is stored and sent once at the end.
void App::layer_edit(LayerEdit edit) {
    if (!dialog) return;
    const auto* box = std::get_if<Dialog::Slots>(&dialog->kind);
    if (box == nullptr) return;
    const std::size_t s = box->slot;
    check_slot(s);
    LayerSettings set = mix[s];
    using Kind = LayerEdit::Kind;
    switch (edit.kind) {
        case Kind::On: toggle_layer(s); return;
        case Kind::Close: dialog.reset(); return;
        case Kind::Level:
            set.level = std::clamp(set.level + static_cast<float>(edit.value), -40.0f, 12.0f);
            status = fmt::format("Slot {} is at {} dB in the mix.", letter(s),
                                 rhombel_core::numtext::fixed(set.level, 0, true));
            break;
        case Kind::Octave: {
            set.octave = static_cast<std::int8_t>(std::clamp(set.octave + edit.value, -3, 3));
            const int o = set.octave;  // NOLINT(bugprone-signed-char-misuse): a signed octave count, no character
            status = o == 0 ? fmt::format("Slot {} plays at pitch.", letter(s))
                            : fmt::format("Slot {} plays {} octave{} {}.", letter(s), std::abs(o),
                                          std::abs(o) == 1 ? "" : "s", o > 0 ? "up" : "down");
            break;
        }
        case Kind::Delay:
            // One step is 5 ms: a value of 3 takes 10 ms to 25 ms, and -3 takes it to 0, the lower
            // limit.
            set.delay = std::clamp(set.delay + static_cast<float>(edit.value) * 5.0f, 0.0f, 250.0f);
            status = set.delay == 0.0f ? fmt::format("Slot {} plays without delay.", letter(s))
                                       : fmt::format("Slot {} plays everything {:.0f} ms later.", letter(s), set.delay);
            break;
        case Kind::AllChannels:
        case Kind::Channel: {
            if (edit.kind == Kind::AllChannels) {
                set.channels = 0xFFFF;
            } else {
                const auto bit = static_cast<std::uint16_t>(1u << (static_cast<unsigned>(edit.value) & 15u));
                // From all channels a pick selects that channel alone, and picking the only one
                // selected goes back to all, so a pick cannot leave the set empty. Any other pick
                // toggles its bit: from 0xFFFF, channel 0 gives 0x0001, channel 2 then 0x0005,
                // channel 0 again 0x0004, and channel 2 again 0xFFFF.
                if (set.channels == 0xFFFF) {
                    set.channels = bit;
                } else if (set.channels == bit) {
                    set.channels = 0xFFFF;
                } else {
                    set.channels = static_cast<std::uint16_t>(set.channels ^ bit);
                }
            }
            const int count = std::popcount(set.channels);
            status = set.channels == 0xFFFF ? fmt::format("Slot {} listens to all channels.", letter(s))
                                            : fmt::format("Slot {} listens to channel{} {}.", letter(s),
                                                          count == 1 ? "" : "s", channels_label(set.channels));
            break;
        }
    }
    mix[s] = set;
    layered = false;
    push_mix(s);
}

// Solo and mute exclude each other: switching either one clears the other for this slot. Both can
// be set on a slot that is off, where they wait until it is turned on.
void App::solo_or_mute(std::size_t s, bool solo) {
    check_slot(s);
    bool now_set = false;
    if (solo) {
        slot_solo[s] = !slot_solo[s];
        slot_muted[s] = false;
        now_set = slot_solo[s];
    } else {
        slot_muted[s] = !slot_muted[s];
        slot_solo[s] = false;
        now_set = slot_muted[s];
    }
    push_audible();
    std::vector<std::size_t> heard_now;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (heard(i)) heard_now.push_back(i);
    const std::string first = solo ? (now_set ? fmt::format("Slot {} is solo", letter(s))
                                              : fmt::format("Slot {} is no longer solo", letter(s)))
                                   : (now_set ? fmt::format("Slot {} is muted", letter(s))
                                              : fmt::format("Slot {} is no longer muted", letter(s)));
    status = fmt::format("{}{}. Heard now: {}.", first, slot_on[s] ? "" : " (it is off)",
                         heard_now.empty() ? std::string("nothing") : joined_letters(heard_now, " + "));
}

void App::use_room(std::size_t s) {
    check_slot(s);
    // push_room keeps a room chosen by hand as long as two slots were on at its last call and slot
    // s stays on.
    if (slot_on[s] && std::count(slot_on.begin(), slot_on.end(), true) >= 2) {
        room_slot = s;
        push_room();
        status = fmt::format("The layers play in slot {}'s room.", letter(s));
        return;
    }
    status = fmt::format("Slot {}'s room is used once it is on with another slot.", letter(s));
}

// Copies the sound with its loaded values, but neither the undo list nor the target's mix
// settings. A target that is off only stores the sound; its engine is built when it is turned on.
void App::copy_to_slot(std::size_t t) {
    check_slot(t);
    if (t == slot) return;
    layered = false;
    slots[t] = Slot{params, loaded, preset_name, {}};
    if (slot_on[t]) start_build_slot(t);
    status = fmt::format("Slot {} copied to {}.", letter(slot), letter(t));
}

// ---------------------------------------------------------------- presets

std::pair<nlohmann::json, std::vector<std::size_t>> App::preset_json() const {
    // With at most one slot on, the document is a plain sound made from the edited params; with
    // more, it holds one entry per slot that is on and the letter of the room's slot. The indexes
    // of those slots come back beside it.
    std::vector<std::size_t> on;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i]) on.push_back(i);
    nlohmann::json doc = nlohmann::json::object();
    doc["base"] = "default";
    if (on.size() <= 1) {
        put_params(doc, params);
        return {std::move(doc), std::move(on)};
    }
    doc["room"] = std::string(letter(room_slot));
    nlohmann::json layers = nlohmann::json::array();
    for (std::size_t i : on) layers.push_back(layer_json(i, mix[i], sound_params(i)));
    doc["layers"] = std::move(layers);
    return {std::move(doc), std::move(on)};
}

// The prefix of the id chooses the source: "builtin:" a base sound, "set:" an entry of the
// built-in table, "file:" or no prefix a path. The name comes back even when the reading fails.
std::pair<rhombel_core::Result<PresetLayers>, std::string> App::read_preset(std::string_view id) {
    rhombel_core::Result<PresetLayers> read = rhombel_core::fail_text("");
    std::string name;
    if (id.starts_with("builtin:")) {
        const std::string_view base = id.substr(8);
        name = base == "default" ? std::string(product::current().default_preset) : std::string(base);
        auto p = player_preset(base);
        if (p) {
            // A base sound is wrapped as a single layer with the room, so callers handle it just
            // like a preset read from a file.
            LayerPreset layer;
            layer.params = std::move(*p);
            layer.room = true;
            read = PresetLayers{{std::move(layer)}, false};
        } else {
            read = std::unexpected(p.error());
        }
    } else if (const auto index = id.starts_with("set:") ? built_in_index(id.substr(4)) : std::nullopt) {
        const BuiltIn& b = built_ins()[*index];
        name = b.name;
        read = preset_layers(b.json, b.name, "default");
    } else {
        const std::string_view path = id.starts_with("file:") ? id.substr(5) : id;
        name = path_stem(path);
        read = load_preset_layers(std::string(path), "default");
    }
    return {std::move(read), std::move(name)};
}

void App::say_unreadable(std::string_view id, const std::string& error) {
    const std::string shown = rhombel_core::one_line(preset_name_of(id));
    // The exact cause goes to stderr only; the status line keeps to general words.
    std::fputs(fmt::format("preset {}: {}\n", shown, error).c_str(), stderr);
    status =
        fmt::format("Can't open the preset \u201c{}\u201d: the file is damaged or was made by another version of {}.",
                    shown, product::current().name);
}

void App::open_preset(std::string_view id) {
    auto [read, name] = read_preset(id);
    // Nothing but the status has changed by here, so after a failed read the current sound plays
    // on.
    if (!read) {
        say_unreadable(id, read.error());
        return;
    }
    open_read_preset(id, std::move(*read), name);
}

// A layered preset replaces the whole arrangement of slots. A plain one goes into the edited slot,
// and the other slots are emptied only when they came from a layered preset.
void App::open_read_preset(std::string_view id, PresetLayers read, const std::string& name) {
    if (read.layered) {
        load_layers(std::move(read.layers), name);
    } else {
        if (layered) {
            layered = false;
            for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
                if (i != slot) {
                    if (slot_on[i]) vacate(i);
                    slot_on[i] = false;
                }
                mix[i] = LayerSettings{};
            }
            slot_muted = {};
            slot_solo = {};
            sync_layers();
            push_mix(slot);
            push_audible();
        }
        // Copied into loaded before it is moved into params; the other order would leave loaded
        // with a moved-from value.
        loaded = read.layers.front().params;
        params = std::move(read.layers.front().params);
        preset_name = name;
        // Leaves the build to the next tick, so several changes before it cost one build.
        rebuild_at = now();
    }
    keep("preset", kept_preset_id(id));
    opened = std::make_pair(std::string(id), name);
}

// Spreads a layered preset over the slots. It saves the old arrangement for Undo, moves the
// editing to a slot the preset fills if the present one is not among them, overwrites those slots
// and then starts a build for each.
void App::load_layers(std::vector<LayerPreset> layers, const std::string& name) {
    if (layers.empty()) rhombel_core::abort_with("a layered load without layers");
    // Made of copies, since the steps below still read the old state. undo_last restores from it
    // until push_undo discards it.
    saved_layout = Layout{Slot{params, loaded, preset_name, undo}, slots, slot, mix, room_slot, slot_on};
    std::vector<std::size_t> targets;
    targets.reserve(layers.size());
    // A slot number above 3 becomes 3. When two layers end up on the same slot, the later one
    // replaces the earlier.
    for (const LayerPreset& l : layers) targets.push_back(std::min<std::size_t>(l.slot, 3));
    auto is_target = [&](std::size_t i) { return std::find(targets.begin(), targets.end(), i) != targets.end(); };
    // Only leftovers of an earlier layered preset are emptied; slots the user filled keep their
    // sounds. The list has to be made before slot_on is cleared.
    std::vector<std::size_t> to_vacate;
    if (layered)
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            if (slot_on[i] && !is_target(i)) to_vacate.push_back(i);
    if (!is_target(slot)) {
        slots[slot] = Slot{std::move(params), std::move(loaded), std::move(preset_name), std::move(undo)};
        slot = targets.front();
        const Slot copy = slots[slot];
        params = copy.params;
        loaded = copy.loaded;
        preset_name = copy.preset_name;
        undo = copy.undo;
    }
    slot_on = {};
    slot_muted = {};
    slot_solo = {};
    // The first layer marked as the room decides; without a mark it is the slot of the first
    // layer.
    room_slot = targets.front();
    for (std::size_t k = 0; k < layers.size(); ++k)
        if (layers[k].room) {
            room_slot = targets[k];
            break;
        }
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const std::size_t t = targets[k];
        slot_on[t] = true;
        mix[t] = settings_of(layers[k]);
        if (t == slot) {
            params = layers[k].params;
            loaded = layers[k].params;
            preset_name = name;
            // The old steps belong to the sound just replaced; saved_layout holds a copy of them.
            undo.clear();
        } else {
            slots[t] = Slot{layers[k].params, layers[k].params, name, {}};
        }
    }
    for (std::size_t i : to_vacate)
        if (i != slot) vacate(i);
    // Makes push_room, which sync_layers calls, believe these slots were on before. Otherwise a
    // load on top of a single slot would swap the preset's room for the edited slot's.
    room_last_on = slot_on;
    // The builds started below include the edited slot, so a rebuild still pending would make the
    // same engine twice.
    rebuild_at.reset();
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i]) start_build_slot(i);
    // The comparison's layer takes its settings from the edited slot's mix, which may have just
    // changed; they are applied when its new engine arrives.
    if (compare) start_build_slot(COMPARE_INDEX);
    sync_layers();
    keep_status = true;
    status = fmt::format("Loaded {}: {} layers ({}). Undo brings back the slots as they were.",
                         rhombel_core::one_line(name), layers.size(), joined_letters(targets, ", "));
    layered = true;
}

// Puts a saved arrangement back: the edited sound into the App's fields, the others into slots,
// and a new build for each slot that is on. A layout holds no mutes or solos, so both are cleared.
void App::restore_layout(Layout layout) {
    layered = false;
    slot = layout.slot;
    slots = std::move(layout.slots);
    mix = layout.mix;
    room_slot = layout.room_slot;
    slot_on = layout.slot_on;
    slot_muted = {};
    slot_solo = {};
    // As in load_layers, keeps push_room from replacing the restored room.
    room_last_on = layout.slot_on;
    params = std::move(layout.current.params);
    loaded = std::move(layout.current.loaded);
    preset_name = std::move(layout.current.preset_name);
    undo = std::move(layout.current.undo);
    rebuild_at.reset();
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i]) start_build_slot(i);
    if (compare) start_build_slot(COMPARE_INDEX);
    sync_layers();
    keep_status = true;
}

// ---------------------------------------------------------------- builds

void App::start_build_slot(std::size_t index) {
    if (index > COMPARE_INDEX) rhombel_core::abort_with("a build index above 4");
    // Each index has one build at a time. A request during a running build only sets a flag, and
    // tick_builds then starts one more with the values of that moment, so ten edits during a build
    // cost one further build, not ten.
    if (std::any_of(builds.begin(), builds.end(), [&](const Build& b) { return b.index == index; })) {
        build_again[index] = true;
        return;
    }
    EngineSpec spec;
    spec.params = index == COMPARE_INDEX ? (compare ? compare->other : params) : sound_params(index);
    spec.seed = seed;
    spec.dynamics = build_dynamics;
    auto box = std::make_shared<BuildBox>();
    auto build = hooks_.build;
    // The worker gets copies and a shared box, nothing that points into the App, so later edits
    // cannot reach a running build. put must come before end: tick_builds forgets a build once it
    // has ended, and a result put afterwards would be lost.
    workers.start([spec = std::move(spec), build = std::move(build), box, rate = rate] {
        box->put(build ? build(spec, rate) : spec.build(rate));
        box->end();
    });
    builds.push_back(Build{index, std::move(box)});
}

void App::tick_builds() {
    std::vector<std::pair<std::size_t, rhombel_core::Result<EnginePtr>>> results;
    // Results are gathered first and handled after the erase, because handling one may start a
    // build, and that appends to builds, which must not happen while it is being walked.
    std::erase_if(builds, [&](Build& b) {
        auto [ended, result] = b.box->look();
        if (result) results.emplace_back(b.index, std::move(*result));
        return ended;
    });
    for (auto& [index, result] : results) {
        if (!result) {
            status = fmt::format("The sound could not be updated: {}.", trimmed(result.error()));
            // Remembered so that a later good build can clear this very message and leave any
            // other status alone.
            build_failure = status;
        } else if (index == COMPARE_INDEX && !compare) {
            // The comparison ended while its engine was being built, so neither the engine nor a
            // repeat is wanted.
            build_again[index] = false;
            continue;
        } else if (index != COMPARE_INDEX && !slot_on[index]) {
            // Dropped: the slot was turned off meanwhile.
        } else {
            // Settings and mute are read now, not when the build began, since both may have
            // changed meanwhile. The comparison plays with the settings of the edited slot.
            const LayerSettings settings = live_set(mix[index == COMPARE_INDEX ? slot : index]);
            const bool muted = index == COMPARE_INDEX ? !compare->hearing : !heard(index);
            // Made ready here: on the audio thread the engine only moves into its slot.
            send([index, settings, muted, ready = LayerMix::prepare(std::move(*result))](LayerMix& m) mutable {
                m.set(index, std::move(ready), settings);
                set_muted(m, index, muted);
            });
            sync_layers();
            // With keep_status set a failure message stays up, so when several layers are being
            // built the success of one does not hide the failure of another.
            if (!keep_status && status == build_failure) status.clear();
        }
        if (build_again[index]) {
            // Cleared before the start, which may set it again. A slot turned off in the meantime
            // gets no further build.
            build_again[index] = false;
            if (index == COMPARE_INDEX ? compare.has_value() : slot_on[index]) start_build_slot(index);
        }
    }
    if (builds.empty()) keep_status = false;
    workers.reap();
}

// ---------------------------------------------------------------- sound state

void App::push_undo() {
    // Call this before changing params, as it stores them as they are. The saved layout goes
    // because undo_last would restore it first and skip over the edit now being made.
    saved_layout.reset();
    undo.push_back(params);
    // The oldest step is dropped, so the list stays within UNDO_DEPTH.
    if (undo.size() > UNDO_DEPTH) undo.erase(undo.begin());
}

// Values up to 1e-9 apart count as equal, so tiny rounding differences do not make a sound look
// edited; curves must match exactly.
bool App::changed() const {
    for (std::size_t k = 0; k < params.values().size(); ++k)
        if (std::abs(params.at(k) - loaded.at(k)) > 1e-9) return true;
    return params.curves() != loaded.curves();
}

// Gives the eight bars as values: the slider plus each bar's offset, held within the parameter's
// range. A slider at 0.9 with an offset of 0.3 and a maximum of 1 shows 1; without a stored curve
// all eight show the slider's value.
std::array<double, 8> App::curve_values(std::string_view name) const {
    const auto row = Params::index(name);
    if (!row) rhombel_core::abort_with("a curve of an unknown parameter");
    const auto& spec = rhombel_core::params::TABLE[*row];
    const double value = params.at(*row);
    rhombel_core::params::Bars offsets{};
    for (const auto& [curve_name, bars] : params.curves())
        if (Params::index(curve_name) == row) offsets = bars;
    std::array<double, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = std::clamp(value + offsets[i], spec.min, spec.max);
    return out;
}

void App::put_curve_values(std::string_view name, std::array<double, 8> bars) {
    const auto row = Params::index(name);
    if (!row) rhombel_core::abort_with("a curve of an unknown parameter");
    const auto& spec = rhombel_core::params::TABLE[*row];
    for (double& b : bars) b = std::clamp(b, spec.min, spec.max);
    const double before = params.at(*row);
    if (std::all_of(bars.begin(), bars.end(), [&](double b) { return std::abs(b - bars[0]) < 1e-9; }))
        (void)params.set(spec.name, bars[0]);
    if (params.at(*row) == before) return;
    // Each further change pushes the time back, so a drag leads to one rebuild, 250 ms after its
    // last change.
    rebuild_at = now() + std::chrono::milliseconds(250);
}

// changed() answers for the edited slot, whose entry in slots is out of date, and the loop for the
// others that are on. Edits in a slot that is off do not count.
bool App::unsaved() const {
    if (changed()) return true;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (i == slot || !slot_on[i]) continue;
        const auto& now_values = slots[i].params.values();
        const auto& then_values = slots[i].loaded.values();
        // The negated test makes a NaN count as unsaved, because NaN <= 1e-9 is false.
        for (std::size_t k = 0; k < now_values.size(); ++k)
            if (!(std::abs(now_values[k] - then_values[k]) <= 1e-9)) return true;
    }
    return false;
}

// Adds to the status instead of replacing it: "Loaded." followed by "Saved." reads "Loaded.
// Saved."
void App::say(std::string_view message) {
    if (message.empty()) return;
    if (!status.empty()) status += ' ';
    status += message;
}

// Does nothing without a settings path. Whatever keep_setting reports waits in file_news until the
// end of tick, so a command that assigns status after this call does not wipe it out.
void App::keep(std::string_view key, std::string_view value) {
    if (!settings_path) return;
    const std::string news = keep_setting(*settings_path, key, value);
    if (news.empty()) return;
    if (!file_news.empty()) file_news += ' ';
    file_news += news;
}

// ---------------------------------------------------------------- the frame step

void App::tick() {
    // The keyboard's channel follows the shown slot's lowest channel.
    std::size_t shown = slot;
    // When the edited slot is off, the first slot that is on decides the channel instead, as that
    // is one the player hears.
    if (!slot_on[slot])
        if (const auto on = std::find(slot_on.begin(), slot_on.end(), true); on != slot_on.end())
            shown = static_cast<std::size_t>(on - slot_on.begin());
    const std::uint16_t m = mix[shown].channels;
    // All channels give channel 0, otherwise the lowest bit set: 0x0024 gives 2. The empty set is
    // caught as well, since countr_zero would give 16, which is no channel.
    key_channel->store(m == 0 || m == 0xFFFF ? 0 : static_cast<std::uint8_t>(std::countr_zero(m)));
    if (midi_out_on != thru_applied) set_thru(midi_out_on);

    if (rebuild_at && now() >= *rebuild_at) {
        rebuild_at.reset();
        start_build_slot(slot);
    }
    tick_ports();
    if (!osc && osc_retry && now() >= *osc_retry) {
        if (!try_osc()) status = fmt::format("OSC is listening on port {}, where Lyrandel plays.", osc_port);
    }
    tick_builds();
    tick_own_range();
    tick_files();
    tick_preset_steps();
    tick_video();
    tick_osc();
    diag_tick();
    tick_meters();
    // Comes last, so that news from any step of this tick is added to the status those steps have
    // set.
    if (!file_news.empty()) say(std::exchange(file_news, {}));
}

// Without a player the new readings are 0 and the meters sink to rest.
void App::tick_meters() {
    float left = 0, right = 0, limited = 0;
    if (player) {
        left = player->stats->peak_left.take();
        right = player->stats->peak_right.take();
        limited = player->stats->reduction_screen.take();
    }
    auto decay = [](float taken, float old, float factor) {
        // A reading falls by its factor per tick unless a higher one comes in: 1.0 followed by
        // silence shows 0.85, then 0.7225. A NaN left from an earlier tick gives way to the new
        // reading.
        const float kept = old * factor;
        return std::isnan(kept) ? taken : std::max(taken, kept);
    };
    meter[0] = decay(left, meter[0], 0.85f);
    meter[1] = decay(right, meter[1], 0.85f);
    reduction = decay(limited, reduction, 0.9f);

    const Clock::time_point t = now();
    const bool old = t > peak_at && t - peak_at > std::chrono::milliseconds(1500);
    // A new peak on either side renews the hold for both. A pair older than 1500 ms is cleared
    // first, so the quieter side does not keep its old value: with {0.9, 0.8} held, a reading of
    // {0.95, 0.1} gives {0.95, 0.8} after 1 s but {0.95, 0.1} after 2 s.
    if (left > peak_hold[0] || right > peak_hold[1]) {
        if (old) peak_hold = {0.0f, 0.0f};
        peak_hold[0] = std::max(peak_hold[0], left);
        peak_hold[1] = std::max(peak_hold[1], right);
        peak_at = t;
    } else if (old) {
        // With no higher peak in that time the marks drop to the present level and a new hold
        // begins there.
        peak_hold = {std::max(left, 0.0f), std::max(right, 0.0f)};
        peak_at = t;
    }
}

}  // namespace rhombel::live
