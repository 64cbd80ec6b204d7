#pragma once
// The room table: the 28 rooms a sound's reverb can be built in. A row's position,
// counted from 1, is its room number (the value of "reverb_character" that selects it).
#include <array>
#include <cstddef>
#include <string_view>

namespace rhombel_core::dsp {

// The five reverb values a room type sets, in this order.
struct RoomSettings {
    double amount;      // wet level 0..1
    double decay;       // RT60, seconds
    double size;        // 0 small .. 1 large
    double predelay;    // milliseconds
    double brightness;  // 0 dark .. 1 bright
};

struct RoomShape {
    std::string_view name;         // shown and looked up
    std::string_view description;  // one line shown beside the name
    double length;                 // box proportions along x, y, z; scaled to the volume
    double width;
    double height;
    double bass;      // factor on the decay time of the three lowest octave bands
    double treble;    // factor on the four highest bands, raised to a brightness power
    double scatter;   // 0..1: share of each early reflection spread into a diffuse burst
    double listener;  // listener distance in units of the critical distance
    double low_cut;   // Hz: corner of the high-pass on the finished responses
    RoomSettings settings;
    double volume;  // factor on the room volume (30 m3 times this at size 0)
    bool plate;     // a plate: no early reflections, no air absorption
    bool open_air;  // no ceiling: the floor is the only vertical reflector
};

inline constexpr std::size_t ROOM_COUNT = 28;

// Immutable; read from any thread. ROOMS[n - 1] is room number n.
extern const std::array<RoomShape, ROOM_COUNT> ROOMS;

}  // namespace rhombel_core::dsp
