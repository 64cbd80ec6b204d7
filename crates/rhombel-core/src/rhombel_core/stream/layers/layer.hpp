#pragma once
// One occupied slot of the layer mixer, and the small records it is made of.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel_core::stream::layers {

// What the owner gives with an engine when it installs it in a slot.
struct LayerSettings {
    float level = 0.0f;               // dB
    float delay = 0.0f;               // ms, used clamped to 0..250
    std::uint16_t channels = 0xFFFF;  // bit c: listens to MIDI channel index c
    std::int8_t octave = 0;           // octave shift of key events
    std::uint8_t room = 0;            // the preset layer's room flag; kept for the owner only
};

// What an engine is holding as routed to it: keys (after the octave shift) and pedals.
struct Held {
    std::uint64_t notes[2] = {0, 0};  // bit k of the 128 keys
    bool sustain = false;
    bool sostenuto = false;

    void add(std::uint8_t key) noexcept { notes[key >> 6] |= std::uint64_t{1} << (key & 63); }
    void remove(std::uint8_t key) noexcept { notes[key >> 6] &= ~(std::uint64_t{1} << (key & 63)); }
    [[nodiscard]] bool has(std::uint8_t key) const noexcept { return (notes[key >> 6] >> (key & 63)) & 1; }
    [[nodiscard]] bool any_note() const noexcept { return (notes[0] | notes[1]) != 0; }
    // Keys, sustain or sostenuto.
    [[nodiscard]] bool holds_anything() const noexcept { return any_note() || sustain || sostenuto; }
    void clear() noexcept { *this = Held{}; }
};

// A delayed event: the frame it falls due (counted from the mixer's first frame).
struct Queued {
    std::uint64_t due = 0;
    midi::EventKind kind;
};

// Delayed events in arrival order. Storage is kept when events leave, so a queue in
// steady use allocates nothing.
using EventQueue = std::vector<Queued>;

// A crossfade away from the hall the layer played into before.
struct Fade {
    std::size_t source = 0;       // hall index
    std::uint64_t remaining = 0;  // frames
};

struct Layer {
    std::optional<std::size_t> hall;    // the hall made from this engine's room
    std::optional<std::size_t> target;  // the hall the sound goes to, chosen per call
    EventQueue queue;
    Held held;
    std::unique_ptr<Engine> engine;
    std::optional<Fade> fade;
    float room_gain = 1.0f;  // linear gain the engine handed over with its room
    LayerSettings settings;
    float gain = 0.0f;   // linear layer gain reached at the end of the last call
    bool muted = false;  // silent (gain target 0) while set
};

}  // namespace rhombel_core::stream::layers
