/*
 * Writes no layers down itself: it compares two written-down sets and turns one into a mixer. The
 * build goes through the layers in list order and hands the mixer over only when each engine was
 * built.
 */
#include "rhombel/live/slots/fresh_layers.hpp"

namespace rhombel::live {

using rhombel_core::stream::layers::LayerMix;
using rhombel_core::stream::layers::LayerSettings;

namespace {

bool same_settings(const LayerSettings& a, const LayerSettings& b) {
    return a.level == b.level && a.delay == b.delay && a.channels == b.channels && a.octave == b.octave &&
           a.room == b.room;
}

}  // namespace

bool FreshLayers::same(const FreshLayers& other) const {
    if (layers.size() != other.layers.size() || room_mask != other.room_mask || room_slot != other.room_slot ||
        rate != other.rate)
        return false;
    // The sizes match by now, so one index serves both lists. Order counts: the same layers listed
    // the other way round compare as different.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const FreshLayer& a = layers[i];
        const FreshLayer& b = other.layers[i];
        if (a.slot != b.slot || a.muted != b.muted || !same_settings(a.settings, b.settings) ||
            a.spec.params != b.spec.params || a.spec.seed != b.spec.seed || a.spec.dynamics != b.spec.dynamics)
            return false;
    }
    return true;
}

rhombel_core::Result<std::unique_ptr<LayerMix>> build_fresh(const FreshLayers& fresh, bool pieces) {
    auto mix = std::make_unique<LayerMix>(fresh.rate);
    for (const FreshLayer& layer : fresh.layers) {
        auto engine = fresh.build ? fresh.build(layer.spec, fresh.rate) : layer.spec.build(fresh.rate);
        // Returning here drops the mixer together with the engines already set in it.
        if (!engine) return std::unexpected(engine.error());
        mix->set(layer.slot, std::move(*engine), layer.settings);
        // Has to follow set, because the flag is written into the slot's contents.
        mix->slots[layer.slot]->muted = layer.muted;
    }
    mix->room_mask = fresh.room_mask;
    mix->room_slot = fresh.room_slot;
    if (pieces) (void)mix->pieces();
    return mix;
}

}  // namespace rhombel::live
