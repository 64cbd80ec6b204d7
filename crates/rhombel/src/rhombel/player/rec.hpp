#pragma once
// Recording messages from the render thread to the take collector.
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::player {

struct Rec {
    // The take begins: one second of interleaved stereo, zeros then what was rendered
    // since arming.
    struct Start {
        std::vector<float> lead_in;
    };
    // One block of the take, interleaved stereo.
    struct Audio {
        std::vector<float> samples;
    };
    // An event of the take, `at` frames from its start.
    struct Event {
        std::uint64_t at = 0;
        std::uint8_t channel = 0;
        rhombel_core::midi::EventKind kind;
    };
    // The take ends; `trim` frames are cut from its end.
    struct End {
        std::uint64_t trim = 0;
    };

    using Value = std::variant<Start, Audio, Event, End>;
    Value value;

    Rec(Start r) : value(std::move(r)) {}
    Rec(Audio r) : value(std::move(r)) {}
    Rec(Event r) : value(r) {}
    Rec(End r) : value(r) {}
};

}  // namespace rhombel::player
