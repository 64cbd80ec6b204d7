/*
 * Turns the parsed sound options into a playable engine. With no preset, or one that isn't
 * layered, a single drum engine is built from the caller's parameters; a layered preset becomes a
 * mixer with an engine built for each layer. The first error from choosing, adjusting or building
 * ends the work and is passed on, and a partly filled mixer is freed on the way out.
 */
#include "rhombel/cli/sound_args.hpp"

#include "rhombel_core/stream/drums/drum_engine.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace rhombel {
namespace {

using EnginePtr = std::unique_ptr<rhombel_core::stream::Engine>;
using rhombel_core::stream::drums::DrumEngine;
using rhombel_core::stream::layers::LayerMix;

Result<std::unique_ptr<DrumEngine>> kit_engine(const rhombel_core::params::Params& params, double rate,
                                               std::uint64_t seed) {
    auto kit = DrumEngine::make(params, rate, seed);
    if (!kit) return std::unexpected(kit.error());
    return std::make_unique<DrumEngine>(std::move(*kit));
}

}  // namespace

Result<EnginePtr> SoundArgs::engine(const rhombel_core::params::Params& params, double rate) const {
    auto chosen = this->chosen();
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen || !(*chosen)->layered) {
        auto kit = kit_engine(params, rate, seed);
        if (!kit) return std::unexpected(kit.error());
        return EnginePtr(std::move(*kit));
    }

    // A layered preset: the options act on every layer alike; `params` is not used.
    std::vector<LayerPreset> layers = std::move((*chosen)->layers);
    // Every layer is adjusted before the first engine is built, so a rejected option costs no
    // building.
    for (LayerPreset& layer : layers)
        if (auto s = adjust(layer.params); !s) return std::unexpected(s.error());

    auto mix = std::make_unique<LayerMix>(rate);
    std::uint8_t mask = 0;
    // The modulo keeps the shift inside the eight-bit mask: slots 0 and 2 give binary 101.
    for (const LayerPreset& layer : layers) mask |= static_cast<std::uint8_t>(1u << (layer.slot % 8));
    mix->room_mask = mask;
    mix->room_slot = 0;
    // The first layer with a room supplies the room's slot; when none has one, slot 0 stands.
    for (const LayerPreset& layer : layers)
        if (layer.room) {
            mix->room_slot = layer.slot;
            break;
        }
    // Every layer shares the one seed; a layer whose slot is taken replaces the earlier
    // one there, which rings out.
    for (const LayerPreset& layer : layers) {
        auto kit = kit_engine(layer.params, rate, seed);
        if (!kit) return std::unexpected(kit.error());
        mix->set(layer.slot, std::move(*kit),
                 rhombel_core::stream::layers::LayerSettings{layer.level, layer.delay, layer.channels, layer.octave,
                                                             static_cast<std::uint8_t>(layer.room ? 1 : 0)});
    }
    return EnginePtr(std::move(mix));
}

}  // namespace rhombel
