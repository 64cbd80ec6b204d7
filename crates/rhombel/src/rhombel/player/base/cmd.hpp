#pragma once
// Commands to the render thread. They are carried out between blocks, so engines and
// the layer mixer are only ever changed on the thread that renders them.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace rhombel::player {

struct Cmd {
    // Install a new engine as the newest; the one before rings out and fades. Sent by
    // Player::replace, which makes it ready for the render step.
    struct Engine {
        std::unique_ptr<rhombel_core::stream::Engine> engine;
    };
    // Release every note and pedal, forget pending events, darken the screen's keys.
    struct AllOff {};
    // Take recording on (arm) or off; `end_after` ends the take that many seconds after
    // its last event once nothing is held.
    struct Record {
        std::optional<double> end_after;
        bool on = false;
    };
    // A function given the layer mixer on the render thread, at most once; dropped
    // uncalled when the newest engine is not a layer mixer.
    struct Layers {
        std::move_only_function<void(rhombel_core::stream::layers::LayerMix&)> apply;
    };

    using Value = std::variant<Engine, AllOff, Record, Layers>;
    Value value;

    Cmd(Engine c) : value(std::move(c)) {}
    Cmd(AllOff c) : value(c) {}
    Cmd(Record c) : value(c) {}
    Cmd(Layers c) : value(std::move(c)) {}
};

}  // namespace rhombel::player
