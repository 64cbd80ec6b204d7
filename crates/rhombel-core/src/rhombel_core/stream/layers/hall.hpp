#pragma once
// A room adopted by the layer mixer from an engine, through which one or several
// layers play.
#include <memory>
#include <string>
#include <vector>

#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/room/room.hpp"

namespace rhombel_core::stream::layers {

struct Hall {
    using RoomPtr = std::unique_ptr<room::Room, void (*)(room::Room*)>;

    std::string key;  // room key text from take_room: room settings, rate and seed, or "off"
    std::vector<float> left = std::vector<float>(BLOCK, 0.0f);  // summed input when shared
    std::vector<float> right = std::vector<float>(BLOCK, 0.0f);
    RoomPtr room{nullptr, nullptr};  // absent when the engine had none
    float gain = 1.0f;               // the gain that came with the room
};

}  // namespace rhombel_core::stream::layers
