// The tick's answers to the composing program's OSC requests: part renders, presets,
// band levels, channel assignment and the room.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/part_render.hpp"
#include "rhombel/live/slots/preset_id.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/selections/selector.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

using osc::Arg;

// Encodes one message and sends it once to the given address. Nothing comes back to the caller, so
// a send that fails goes unnoticed here. The channel and space asks answer through this, while
// render and preset asks answer through their own answer().
void send_answer(std::string_view address, const std::vector<Arg>& args, const sys::linux::SocketAddress& to) {
    sys::linux::send_once(osc::encode(address, args), to);
}

// The last component of a path as a message shows it ("" when it has none).
std::string file_name_text(const std::string& path) {
    // Takes only the last component, so status texts don't show the folders. A path ending in a
    // slash has no file name and gives "". The name passes through one_line because a file name
    // may hold line breaks.
    const std::filesystem::path p(path);
    return p.has_filename() ? rhombel_core::one_line(p.filename().native()) : std::string();
}

std::string space_names() {
    std::string out;
    for (const auto& s : rhombel_core::selections::SPACE) {
        if (!out.empty()) out += ", ";
        out += s.name;
    }
    return out;
}

}  // namespace

// Runs on the tick and does the slow work elsewhere: a part render goes to a worker, whose end is
// picked up here on a later tick. Render, preset, channel and space asks are taken at most one per
// tick, but band levels are drained until none is left.
void App::tick_osc() {
    // The part render's end, told in place of "Rendering ... for Lyrandel.".
    if (part_rendering) {
        auto look = part_rendering->outcome->look();
        // The value and the end are looked at separately: a job that ended without a value is
        // still let go, and the status line then keeps what it showed.
        if (look.value) status = part_status(part_rendering->name, *look.value);
        if (look.ended) part_rendering.reset();
    }
    // Comes after the render's end is collected, so a render already running still reports its
    // outcome when OSC is gone.
    if (!osc) return;
    if (auto ask = osc->renders->take()) tick_render_ask(std::move(*ask));
    if (!osc) return;
    if (auto ask = osc->presets->take()) tick_preset_ask(*ask);
    while (auto level = osc->levels->take()) {
        // The level's channel counts from 0, and the remainder maps it into the table's 16
        // entries. The status text adds 1, so channel 0 is shown as "channel 1".
        channel_levels[level->channel % 16] = level->db;
        // A slot may hear several channels, so every slot's mix is pushed again instead of
        // searching for those that hear this one.
        for (std::size_t s = 0; s < SLOT_COUNT; ++s) push_mix(s);
        std::string pieces;
        // The text is built from the whole table, not just from the level that came in: channels
        // set earlier stay listed until they are put back to 0 dB.
        for (std::size_t c = 0; c < 16; ++c)
            if (channel_levels[c] != 0.0f) {
                if (!pieces.empty()) pieces += ", ";
                pieces +=
                    fmt::format("channel {} at {} dB", c + 1, rhombel_core::numtext::fixed(channel_levels[c], 1, true));
            }
        status = pieces.empty() ? std::string("Lyrandel's band mix: every channel at its own level.")
                                : fmt::format("Lyrandel's band mix: {}.", pieces);
    }
    if (auto ask = osc->channel_asks->take()) tick_channels_ask(*ask);
    if (auto ask = osc->spaces->take()) tick_space_ask(*ask);
}

// Refuses while another part is rendering or when no layer is heard; otherwise it copies
// everything the render needs into a PartJob and hands that to a worker. The worker touches no App
// state except through the shared flags and the shared outcome, so edits made during the render
// don't reach it.
void App::tick_render_ask(osc::RenderAsk ask) {
    const std::string product_name(product::current().name);
    if (part_busy->load()) {
        ask.answer("busy", fmt::format("{} is rendering another part.", product_name));
        return;
    }
    HeardLayers heard = heard_layers();
    if (heard.layers.empty()) {
        ask.answer("error", fmt::format("Nothing is heard in {}: every layer is muted.", product_name));
        return;
    }
    const std::string name = file_name_text(ask.out);
    status = fmt::format("Rendering {} for Lyrandel.", name);
    PartJob job;
    // The asked rate wins, then the running player's clock rate, then the application's own rate.
    // This has to be read before the next line moves the ask away.
    job.rate = ask.rate ? *ask.rate : (player ? player->clock->rate : rate);
    job.request = std::move(ask);
    job.heard = std::move(heard);
    job.curve = touch;
    job.seed = seed;
    job.dynamics = build_dynamics;
    job.build = hooks_.build;
    job.busy = part_busy;
    job.closing = closing;
    // Shared by both sides: the worker puts the answer's state and message into it, and tick_osc
    // looks at it through part_rendering.
    job.outcome = std::make_shared<JobResult<std::pair<std::string, std::string>>>();
    part_rendering = PartRendering{name, job.outcome};
    // Set before the worker starts, because the worker clears it at its end. Set afterwards, a job
    // that failed at once could clear it first, and the flag would then stay true and refuse every
    // later ask.
    part_busy->store(true);
    workers.start([job = std::move(job)] { render_part_in_background(job); });
}

// Answers a list ask or opens a preset in the slot that plays the asked channel. Every refusal
// returns before switch_slot, so a refused ask leaves the slots and their sounds alone.
void App::tick_preset_ask(const osc::PresetAsk& ask) {
    // The target slot: the first on slot hearing only that channel, else the first hearing it.
    std::size_t target = slot;
    // The ask's channel counts from 1, unlike that of a band level. A number outside 1 to 16 names
    // no channel, and the current slot stays the target.
    if (ask.channel >= 1 && ask.channel <= 16) {
        const auto bit = static_cast<std::uint16_t>(1u << (ask.channel - 1));
        std::optional<std::size_t> first, alone;
        // With channel 3 the bit is 1 << 2 = 4. If the first slot hears all channels (0xFFFF) and
        // the second hears just 4, the second is chosen, although the first also hears channel 3.
        // Slots that are off are passed over.
        for (std::size_t s = 0; s < SLOT_COUNT; ++s)
            if (slot_on[s] && (mix[s].channels & bit) != 0) {
                if (!first) first = s;
                if (!alone && mix[s].channels == bit) alone = s;
            }
        if (alone) {
            target = *alone;
        } else if (first) {
            target = *first;
        }
    }
    const auto order = preset_order();
    if (ask.kind == osc::PresetAsk::Kind::List) {
        std::string current;
        if (target == slot) {
            // The opened id counts only while its name is still the current preset name; otherwise
            // the current id is sent empty.
            if (opened && opened->second == preset_name) current = kept_preset_id(opened->first);
        } else {
            // For another slot only the preset's name is looked up, so the first entry of that
            // name gives the id. Built-in presets come before files in the order and win when
            // names are equal.
            for (const auto& [id, name] : order)
                if (name == slots[target].preset_name) {
                    current = kept_preset_id(id);
                    break;
                }
        }
        // The answer starts with the target's current id and the unsaved flag (1 or 0), then goes
        // on with three texts per preset: id, name and group. The default preset's id has neither
        // prefix below, so its group is empty.
        std::vector<Arg> args = {Arg::Str(current), Arg::Int(unsaved() ? 1 : 0)};
        const auto list = built_ins();
        for (const auto& [id, name] : order) {
            std::string group;
            if (id.starts_with("set:")) {
                if (const auto n = built_in_index(std::string_view(id).substr(4))) group = list[*n].family;
            } else if (id.starts_with("file:")) {
                group = "Your presets";
            }
            args.push_back(Arg::Str(kept_preset_id(id)));
            args.push_back(Arg::Str(name));
            args.push_back(Arg::Str(group));
        }
        // A list too long for one datagram would be lost on the way: the asker hears why instead.
        if (osc::encode("/qv/presets_list", args).size() > sys::linux::MAX_DATAGRAM) {
            const std::vector<Arg> error = {
                Arg::Str(""),
                Arg::Str(fmt::format("{} has {} presets, too many to list in one OSC message; /qv/preset still opens "
                                     "any of them by its id: set: and a built-in preset's name, or file: and the path "
                                     "of a preset file.",
                                     product::current().name, order.size()))};
            ask.answer("/qv/preset_error", error);
            return;
        }
        ask.answer("/qv/presets_list", args);
        return;
    }
    const auto id = list_preset_id(ask.name);
    if (!id) {
        const std::vector<Arg> args = {Arg::Str(ask.name),
                                       Arg::Str(fmt::format("{} has no such preset.", product::current().name))};
        ask.answer("/qv/preset_error", args);
        return;
    }
    // An ask without force is refused here, with the bare word "unsaved" as the reason, before any
    // preset file is read.
    if (unsaved() && !ask.force) {
        const std::vector<Arg> args = {Arg::Str(ask.name), Arg::Str("unsaved")};
        ask.answer("/qv/preset_error", args);
        return;
    }
    // Read before anything changes: a preset that cannot be read leaves the slots as they
    // are, and the asker and the status line hear why.
    auto [read, name] = read_preset(*id);
    if (!read) {
        const std::string shown = rhombel_core::one_line(preset_name_of(*id));
        std::fputs(fmt::format("preset {}: {}\n", shown, read.error()).c_str(), stderr);
        // The sentence below adds its own full stop, so those ending the reason are taken off
        // first.
        std::string reason = read.error();
        while (reason.ends_with('.')) reason.pop_back();
        const std::string why = fmt::format("Can't open the preset \u201c{}\u201d: {}.", shown, reason);
        status = fmt::format("Lyrandel asked for a preset. {}", why);
        const std::vector<Arg> args = {Arg::Str(ask.name), Arg::Str(why)};
        ask.answer("/qv/preset_error", args);
        return;
    }
    (void)switch_slot(target);
    // Opens into the current slot, so the switch to the target has to come before it.
    open_read_preset(*id, std::move(*read), name);
    // Built after the opening, so preset_name is the opened preset's name, sent beside the name
    // that was asked for.
    const std::vector<Arg> args = {Arg::Str(ask.name), Arg::Str(preset_name), Arg::Int(ask.channel)};
    ask.answer("/qv/preset_set", args);
}

// Gives the k-th asked channel to the k-th slot that is on, and adds slots copied from the first
// one when there are more channels than slots. Refusals and successes go out at the same address
// and differ only in the text; a refusal leaves the status line as it was. When fewer channels are
// asked for than slots are on, the remaining slots keep theirs.
void App::tick_channels_ask(const osc::ChannelsAsk& ask) {
    const std::string product_name(product::current().name);
    std::string text;
    if (!ask.channels) {
        text = "Nothing changed: the channels must be whole numbers from 1 to 16.";
    } else if (ask.channels->empty()) {
        text = "Nothing changed: no channel was given.";
    } else if (ask.channels->size() > SLOT_COUNT) {
        text = fmt::format("Nothing changed: {} has {} slots, and {} channels were asked for.", product_name,
                           SLOT_COUNT, ask.channels->size());
    } else {
        std::vector<std::size_t> on_list;
        for (std::size_t s = 0; s < SLOT_COUNT; ++s)
            if (slot_on[s]) on_list.push_back(s);
        if (on_list.empty()) on_list.push_back(slot);
        const std::size_t source = on_list.front();
        std::string pieces;
        for (std::size_t k = 0; k < ask.channels->size(); ++k) {
            // Counts from 0. With channels {0, 9} and only the first slot on, that slot gets the
            // mask 0x0001; the second is added as its copy and gets 1 << 9 = 0x0200, shown as
            // channel 10.
            const std::uint8_t c = (*ask.channels)[k];
            std::size_t target = 0;
            std::string piece;
            if (k < on_list.size()) {
                target = on_list[k];
                piece = fmt::format("slot {} on channel {}", letter(target), c + 1);
            } else {
                // The first slot that is off. The size check above keeps k below SLOT_COUNT, so
                // one is left as long as toggle_layer turns each added slot on.
                target = static_cast<std::size_t>(std::find(slot_on.begin(), slot_on.end(), false) - slot_on.begin());
                const Params p = sound_params(source);
                const Params l = source == slot ? loaded : slots[source].loaded;
                const std::string name = sound_name(source);
                // The current slot's sound lives in params, loaded and preset_name, the others' in
                // slots, so both the reading above and the writing here have to tell them apart.
                if (target == slot) {
                    params = p;
                    loaded = l;
                    preset_name = name;
                    undo.clear();
                } else {
                    slots[target] = Slot{p, l, name, {}};
                }
                // Copies the source's whole mix, its channel mask included; the mask is replaced
                // below before the mix is pushed.
                mix[target] = mix[source];
                toggle_layer(target);
                on_list.push_back(target);
                piece = fmt::format("slot {} added ({}, as slot {}) on channel {}", letter(target),
                                    rhombel_core::one_line(name), letter(source), c + 1);
            }
            mix[target].channels = static_cast<std::uint16_t>(1u << (c % 16));
            push_mix(target);
            if (!pieces.empty()) pieces += ", ";
            pieces += piece;
        }
        layered = false;
        status = fmt::format("Lyrandel set the channels: {}.", pieces);
        text = status;
    }
    send_answer("/qv/channels_set", {Arg::Str(text)}, ask.from);
}

// Puts one room on every slot, whether on or off, and rebuilds what can be heard. An unknown name
// changes nothing and is answered with the list of names that exist.
void App::tick_space_ask(const osc::SpaceAsk& ask) {
    const auto* choice = rhombel_core::selections::Selector::find(ask.name);
    if (choice == nullptr) {
        send_answer("/qv/space_error",
                    {Arg::Str(ask.name), Arg::Str(fmt::format("Rhombel has no space called \"{}\"; its spaces: {}.",
                                                              rhombel_core::one_line(ask.name), space_names()))},
                    ask.from);
        return;
    }
    // Applied to the loaded values as well as the present ones, so the room adds no difference
    // between the two.
    choice->apply(params);
    choice->apply(loaded);
    for (Slot& s : slots) {
        choice->apply(s.params);
        choice->apply(s.loaded);
    }
    rebuild_at.reset();
    // Only slots that are on are built now; the others already hold the new room in their
    // parameters. The compare sound has a build index of its own and is built while comparing.
    for (std::size_t s = 0; s < SLOT_COUNT; ++s)
        if (slot_on[s]) start_build_slot(s);
    if (compare) start_build_slot(COMPARE_INDEX);
    status = fmt::format("Lyrandel set the band's room: {}.", choice->name);
    keep_status = true;
    send_answer("/qv/space_set", {Arg::Str(std::string(choice->name))}, ask.from);
}

}  // namespace rhombel::live
