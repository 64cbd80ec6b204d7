#pragma once
// The live program's four layer slots: one slot's sound, a copy of the whole slot
// arrangement, and the layers that are heard. Plain values owned by the application
// object on the GUI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/presets/presets.hpp"
#include "rhombel/render/heard_mix.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/layers/layer.hpp"

namespace rhombel::live {

using rhombel_core::params::Params;
using LayerSettings = rhombel_core::stream::layers::LayerSettings;

inline constexpr std::size_t SLOT_COUNT = 4;
// The build index of the compare sound; 0..3 are the slots.
inline constexpr std::size_t COMPARE_INDEX = 4;
inline constexpr std::size_t UNDO_DEPTH = 50;

// The letter of slot 0..3 ("A".."D"). A slot above 3 aborts.
[[nodiscard]] std::string_view letter(std::size_t slot);

// One slot's sound.
struct Slot {
    Params params;             // the sound now
    Params loaded;             // the sound as its preset gave it
    std::string preset_name;   // display name of that preset
    std::vector<Params> undo;  // newest last, at most UNDO_DEPTH
};

// The whole slot arrangement, kept so that a layered load can be undone.
struct Layout {
    Slot current;  // the edited slot's sound
    std::array<Slot, SLOT_COUNT> slots;
    std::size_t slot = 0;
    std::array<LayerSettings, SLOT_COUNT> mix{};
    std::size_t room_slot = 0;
    std::array<bool, SLOT_COUNT> slot_on{};
};

// The heard slots as layer presets, for offline renders of the live sound.
using HeardLayers = render::HeardLayers;

// A comparison of the edited sound with another preset's first layer.
struct Compare {
    std::string name;      // the other preset's display name
    Params other;          // its parameters
    Params own;            // the edited sound when the comparison began
    std::string own_name;  // its preset's name then
    // The shown parameters that differ: (panel name, code name), in panel order.
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::string> marked;  // kept by the compare box
    double blend = 0;                 // kept by the compare box, 0..1
    bool hidden_differs = false;      // a parameter no slider shows differs
    bool hearing = false;             // the other sound is heard instead of one's own
    bool taken = false;               // a value was taken over (one undo entry pushed)
    bool has_layers = false;          // the other preset is layered (its first layer is compared)

    // No slider shows the parameter.
    [[nodiscard]] static bool unseen(std::string_view name);
    // The sliders that differ, counting hidden ones as one.
    [[nodiscard]] std::size_t differences() const { return rows.size() + (hidden_differs ? 1 : 0); }
};

// One change asked for in the slot settings box.
struct LayerEdit {
    enum class Kind : std::uint8_t {
        On = 0,
        Level = 1,
        Octave = 2,
        Delay = 3,
        AllChannels = 4,
        Channel = 5,
        Close = 6
    };
    Kind kind = Kind::On;
    std::int8_t value = 0;
};

// A channel mask as text: runs of three or more as "first-last", others one by one,
// joined by "," (1-3,5,6,10). An empty mask gives "". Any thread.
[[nodiscard]] std::string channels_label(std::uint16_t channels);

// The settings a layer preset carries, as the mixer keeps them.
[[nodiscard]] LayerSettings settings_of(const LayerPreset& layer) noexcept;

}  // namespace rhombel::live
