/*
 * Resolves a sound choice into a parameter set or a playing engine. Both params and player_params
 * take the chosen preset's first layer, or a starting set when there is none, and then run adjust
 * over it. engine resolves the preset again and either builds one kit from the set it is given or,
 * for a layered preset, adjusts and mixes the layers itself. A preset file is therefore read anew
 * by each of these calls.
 */
#include "rhombel/presets/sound_choice.hpp"

#include <array>

#include "rhombel/presets/built_in.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/selections/selector.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel {

std::string_view quality_name(Quality quality) noexcept {
    switch (quality) {
        case Quality::Draft: return "draft";
        case Quality::Regular: return "regular";
        case Quality::Final: return "final";
    }
    // Reached only by a value outside the enumerators, which a cast can produce.
    return "final";
}

Result<std::optional<PresetLayers>> SoundChoice::chosen() const {
    const BuiltIn* built_in = built_in_named(preset);
    if (preset_file) {
        // The file wins over the named preset, which then serves only as the base for layers that
        // state none. A built-in's name is not passed on for this; the file starts from "default"
        // instead.
        const std::string base = built_in ? std::string("default") : preset;
        auto layers = load_preset_layers(*preset_file, base);
        if (!layers) return std::unexpected(layers.error());
        return std::optional<PresetLayers>(std::move(*layers));
    }
    if (built_in) {
        auto layers = preset_layers(built_in->json, built_in->name, "default");
        if (!layers) return std::unexpected(layers.error());
        return std::optional<PresetLayers>(std::move(*layers));
    }
    // Success without layers: the name is no built-in, so the caller starts from a set of its own.
    return std::optional<PresetLayers>{};
}

Status SoundChoice::adjust(rhombel_core::params::Params& params) const {
    if (space) {
        const auto* choice = rhombel_core::selections::Selector::find(*space);
        if (!choice)
            return rhombel_core::fail("no {} called '{}' (see `rhombel-cli selections`)", "space",
                                      rhombel_core::one_line(*space));
        choice->apply(params);
    }
    // The first '=' splits the entry and both sides are trimmed, so "key = 3" works like "key=3".
    // A later entry for the same key replaces the earlier value.
    for (const auto& entry : sets) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            return rhombel_core::fail("expected key=value, got '{}'", rhombel_core::one_line(entry));
        const auto value =
            rhombel_core::numtext::parse(rhombel_core::numtext::trim(std::string_view(entry).substr(eq + 1)));
        if (!value) return rhombel_core::fail("invalid number in '{}'", rhombel_core::one_line(entry));
        if (auto s = params.set(rhombel_core::numtext::trim(std::string_view(entry).substr(0, eq)), *value); !s)
            return s;
    }
    for (const auto& entry : curves)
        if (auto s = params.apply_curve(entry); !s) return s;
    return {};
}

namespace {

using EnginePtr = std::unique_ptr<rhombel_core::stream::Engine>;
using rhombel_core::stream::layers::LayerMix;

// The chosen preset's first layer, adjusted; `start` gives the set when nothing is chosen.
template <class Start>
Result<rhombel_core::params::Params> params_from(const SoundChoice& choice, Start start) {
    auto chosen = choice.chosen();
    if (!chosen) return std::unexpected(chosen.error());
    rhombel_core::params::Params set;
    // Of a layered preset only the first layer is used here, whatever its slot.
    if (*chosen && !(*chosen)->layers.empty()) {
        set = std::move((*chosen)->layers.front().params);
    } else {
        auto base = start(choice.preset);
        if (!base) return std::unexpected(base.error());
        set = std::move(*base);
    }
    if (auto s = choice.adjust(set); !s) return std::unexpected(s.error());
    return set;
}

// The layers' slots as the mixer's room mask (bit n for slot n).
std::uint8_t room_mask(const std::vector<LayerPreset>& layers) {
    std::uint8_t mask = 0;
    // Layers in slots B and D set bits 1 and 3, giving 0x0A; two layers in one slot set the same
    // bit.
    for (const LayerPreset& layer : layers) mask |= static_cast<std::uint8_t>(1u << (layer.slot % 8));
    return mask;
}

// The slot of the first layer whose room is heard; slot 0 when none says so.
std::size_t room_slot(const std::vector<LayerPreset>& layers) {
    for (const LayerPreset& layer : layers)
        if (layer.room) return layer.slot;
    return 0;
}

// A layer mixer of the layers, each adjusted by the choice and built with its seed.
Result<EnginePtr> layered_engine(const SoundChoice& choice, std::vector<LayerPreset> layers, double rate) {
    // All layers are adjusted before any kit is built, including those dropped further down, so a
    // bad override fails before the slow work begins.
    for (LayerPreset& layer : layers)
        if (auto s = choice.adjust(layer.params); !s) return std::unexpected(s.error());

    auto mix = std::make_unique<LayerMix>(rate);
    mix->room_mask = room_mask(layers);
    mix->room_slot = room_slot(layers);
    // A layer whose slot is taken replaces the earlier one there before anything plays, so
    // only the last layer of each slot is built: what is made follows what can sound,
    // however many layers the preset lists.
    constexpr std::size_t SLOTS = rhombel_core::stream::layers::SLOTS;
    std::array<const LayerPreset*, SLOTS> last{};
    // Later layers overwrite earlier ones, leaving the last of each slot. The pointers lead into
    // `layers`, which must not grow or shrink until the loop below is done.
    for (const LayerPreset& layer : layers) last[layer.slot % SLOTS] = &layer;
    for (LayerPreset& layer : layers) {
        // With layers in slots A, B and A, the first is skipped here and two kits are built.
        if (last[layer.slot % SLOTS] != &layer) continue;
        // Only the parameters are moved out, so the layer's settings can still be read below. The
        // spec's dynamics stay at 0, which keeps the sound's own range.
        auto kit = EngineSpec{std::move(layer.params), choice.seed}.build(rate);
        if (!kit) return std::unexpected(kit.error());
        mix->set(layer.slot, std::move(*kit),
                 rhombel_core::stream::layers::LayerSettings{layer.level, layer.delay, layer.channels, layer.octave,
                                                             static_cast<std::uint8_t>(layer.room ? 1 : 0)});
    }
    return EnginePtr(std::move(mix));
}

}  // namespace

Result<rhombel_core::params::Params> SoundChoice::params() const {
    return params_from(*this, [](std::string_view name) { return rhombel_core::params::preset(name); });
}

Result<rhombel_core::params::Params> SoundChoice::player_params() const {
    return params_from(*this, [](std::string_view name) { return player_preset(name); });
}

Result<EnginePtr> SoundChoice::engine(const rhombel_core::params::Params& params, double rate) const {
    auto chosen = this->chosen();
    if (!chosen) return std::unexpected(chosen.error());
    // A preset file that holds a single layer falls through to the given `params`, so edits made
    // to them since are heard.
    if (*chosen && (*chosen)->layered) return layered_engine(*this, std::move((*chosen)->layers), rate);
    return EngineSpec{params, seed}.build(rate);
}

}  // namespace rhombel
