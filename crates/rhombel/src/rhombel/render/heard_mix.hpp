#pragma once
// The layers a render plays, built into one layer mixer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::render {

// The layers that are heard, in their slots, and how they share a room.
struct HeardLayers {
    std::vector<LayerPreset> layers;
    std::size_t room_slot = 0;
    std::uint8_t room_mask = 0;  // bit i: slot i shares the room (two or more slots on)
    bool room_only = false;      // the last entry is there only for its room, and is to be muted
};

// Builds one engine; empty means EngineSpec::build.
using EngineBuilder =
    std::function<rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>>(const EngineSpec&, double rate)>;

// The heard layers as one layer mixer at `rate`: every layer's engine built with the
// seed and dynamics (dB; 0 keeps each sound's own range) and set in its slot, the room
// shared, a room-only slot muted. The first builder error comes back unchanged. Any
// thread; slow.
[[nodiscard]] rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> heard_mix(
    const HeardLayers& heard, std::uint64_t seed, double dynamics, double rate, const EngineBuilder& build = {});

}  // namespace rhombel::render
