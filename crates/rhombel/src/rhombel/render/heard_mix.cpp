/*
 * Fills a layer mixer from the heard layers, giving every engine the same seed and dynamics, then
 * sets the room and any muting. The mixer is handed over only when all engines were built.
 */
#include "rhombel/render/heard_mix.hpp"

#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace rhombel::render {

using rhombel_core::stream::layers::LayerMix;
using rhombel_core::stream::layers::LayerSettings;

rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> heard_mix(const HeardLayers& heard,
                                                                              std::uint64_t seed, double dynamics,
                                                                              double rate, const EngineBuilder& build) {
    auto mix = std::make_unique<LayerMix>(rate);
    for (const LayerPreset& layer : heard.layers) {
        EngineSpec spec;
        spec.params = layer.params;
        spec.seed = seed;
        spec.dynamics = dynamics;
        // An empty std::function tests false, and calling it would throw, hence the choice here.
        auto engine = build ? build(spec, rate) : spec.build(rate);
        if (!engine) return std::unexpected(engine.error());
        mix->set(layer.slot, std::move(*engine),
                 LayerSettings{layer.level, layer.delay, layer.channels, layer.octave,
                               static_cast<std::uint8_t>(layer.room ? 1 : 0)});
    }
    mix->room_mask = heard.room_mask;
    mix->room_slot = heard.room_slot;
    // Muting must follow the loop, since it marks layers already in the mixer; those still ringing
    // from the room's slot are muted too.
    if (heard.room_only) {
        if (mix->slots[heard.room_slot]) mix->slots[heard.room_slot]->muted = true;
        for (auto& r : mix->ringing)
            if (r && r->slot == heard.room_slot) r->muted = true;
    }
    return std::unique_ptr<rhombel_core::stream::Engine>(std::move(mix));
}

}  // namespace rhombel::render
