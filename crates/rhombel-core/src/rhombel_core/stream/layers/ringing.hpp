#pragma once
// A retired engine of the layer mixer that rings out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "rhombel_core/stream/layers/layer.hpp"

namespace rhombel_core::stream::layers {

struct Ringing {
    std::optional<std::size_t> target;  // hall index, fixed at retirement
    EventQueue queue;
    Held held;
    std::unique_ptr<Engine> engine;
    std::uint64_t hold = 0;       // frames during which held keys or pedals stop the ring-out
    std::size_t slot = 0;         // the slot it was retired from
    std::uint64_t remaining = 0;  // frames of ring-out left
    std::uint64_t length = 0;     // frames of the final linear fade
    float room_gain = 1.0f;
    LayerSettings settings;
    float gain = 0.0f;          // full ring-out gain
    float start_factor = 1.0f;  // factor on the starting gain of the next call
    bool muted = false;
};

}  // namespace rhombel_core::stream::layers
