#pragma once
// The layers as a new mixer would play them, written down on the App's thread so that
// another thread can build them: each switched-on slot's sound and how it plays, and the
// shared room. A plug-in keeps such a mixer ready to start over with when its host resets it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rhombel/live/slots/build.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/layers/layer.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace rhombel::live {

struct FreshLayer {
    std::size_t slot = 0;
    EngineSpec spec;
    rhombel_core::stream::layers::LayerSettings settings;  // with the channel levels applied
    bool muted = false;
};

struct FreshLayers {
    std::vector<FreshLayer> layers;  // in slot order
    std::uint8_t room_mask = 0;
    std::size_t room_slot = 0;
    double rate = 48000;
    // The App's engine builder (its test hook); empty: the spec's own build.
    std::function<rhombel_core::Result<EnginePtr>(const EngineSpec&, double rate)> build;

    // The same layers, room and rate (the builder is not compared).
    [[nodiscard]] bool same(const FreshLayers& other) const;
};

// A new layer mixer at the rate with every layer's engine built and set in its slot, muted
// as written, and the room mask and slot; ready for piece mode when `pieces`. The first
// failing build's text. Slow (the builds); allocates; any thread but a render thread.
[[nodiscard]] rhombel_core::Result<std::unique_ptr<rhombel_core::stream::layers::LayerMix>> build_fresh(
    const FreshLayers& fresh, bool pieces);

}  // namespace rhombel::live
