#pragma once
// Reading presets: single and layered preset JSON from text or a file, and the base
// presets every preset starts from. Stateless; any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

using rhombel_core::Result;
using rhombel_core::Status;

// One layer read from a preset.
struct LayerPreset {
    rhombel_core::params::Params params;
    std::size_t slot = 0;             // 0..3: slots A..D
    float level = 0;                  // dB, -40..12
    float delay = 0;                  // ms, 0..250
    std::uint16_t channels = 0xFFFF;  // bit c-1 for MIDI channel c; all bits: every channel
    std::int8_t octave = 0;           // -3..3
    bool room = false;                // this layer's room is the one heard
};

struct PresetLayers {
    std::vector<LayerPreset> layers;
    bool layered = false;
};

// The player's base sound: the core preset of the name; "default" also gets the
// product's default overrides and the Space choice "Studio".
[[nodiscard]] Result<rhombel_core::params::Params> player_preset(std::string_view base);

// A parameter set from a parsed preset object, starting from its "base" (or
// `default_base`): the core preset "default", or a built-in preset by any name --preset
// takes for it. A value that is not an object gives the default base's set.
[[nodiscard]] Result<rhombel_core::params::Params> preset_from_json(const nlohmann::json& value,
                                                                    std::string_view default_base);

// Reads preset JSON text: a layered preset's layers, or one layer. `label` names the
// text's source in messages ("preset file x.json", a built-in's name); text that is not
// JSON is "invalid {label}: parse error at line 1, column 2: {the parser's description}",
// which never quotes the text; JSON whose top level is not an object (a list, a number,
// a text) is "invalid {label}: its top level is a list, not an object".
[[nodiscard]] Result<PresetLayers> preset_layers(std::string_view text, std::string_view label,
                                                 std::string_view default_base);

// Reads a preset file whole (at most MAX_PRESET_BYTES) and hands it to preset_layers.
[[nodiscard]] Result<PresetLayers> load_preset_layers(const std::string& path, std::string_view default_base);

inline constexpr std::size_t MAX_PRESET_BYTES = 16u << 20;

// Stores a curve list as the object's "curves" (sorted by name), replacing any there;
// an empty list changes nothing.
void with_curves(nlohmann::json& object, std::span<const std::pair<std::size_t, rhombel_core::params::Bars>> curves);

}  // namespace rhombel
