#pragma once
// A level request: a layer's level by MIDI channel. No answer goes back.
#include <cstdint>

namespace rhombel::osc {

struct Level {
    std::uint8_t channel = 0;  // 0..15
    float db = 0;              // clamped to -60..12

    friend bool operator==(const Level&, const Level&) = default;
};

}  // namespace rhombel::osc
