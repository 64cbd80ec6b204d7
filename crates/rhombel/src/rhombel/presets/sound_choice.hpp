#pragma once
// A sound as someone chose it, and the engine that plays it: the record that the command
// line, the window, OSC and the plug-in fill, each in its own way, to build a sound.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel/presets/presets.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel {

// How carefully a file is rendered.
enum class Quality : std::uint8_t { Draft = 0, Regular = 1, Final = 2 };

// "draft", "regular" or "final". Any thread.
[[nodiscard]] std::string_view quality_name(Quality quality) noexcept;

// The choice of a sound: a preset (built-in or from a file), a Space choice, parameter
// overrides, per-key curves, a seed and a quality. A plain record owned by its maker;
// reading it changes nothing, so several threads may read one at once. None of its
// operations is for a real-time thread: they allocate, and those that read a preset file
// block on the disk.
struct SoundChoice {
    std::string preset = "default";          // a built-in's or a core preset's name
    std::optional<std::string> preset_file;  // a preset file's path, read on every use
    std::optional<std::string> space;        // a name of the Space list
    std::vector<std::string> sets;           // "key=value" overrides, applied in order
    std::vector<std::string> curves;         // "knob=b1,...,b8" curves, applied in order
    Quality quality = Quality::Final;
    std::uint64_t seed = 1;  // the same seed gives the same render

    // The chosen preset's layers: a preset file, else a built-in, else nothing.
    [[nodiscard]] Result<std::optional<PresetLayers>> chosen() const;

    // Applies the Space choice, the overrides and the curves, in that order, stopping
    // at the first failure (what came before stays applied).
    [[nodiscard]] Status adjust(rhombel_core::params::Params& params) const;

    // The parameter set of the choice: the chosen preset's first layer (else the core
    // preset named by `preset`), then adjust. Fails with the first step's message.
    [[nodiscard]] Result<rhombel_core::params::Params> params() const;

    // As params, but with nothing chosen it starts from player_preset(`preset`), so
    // "default" is the player's default sound.
    [[nodiscard]] Result<rhombel_core::params::Params> player_params() const;

    // The engine that plays the choice at `rate` Hz: one kit engine built (EngineSpec) from
    // `params` (made by params or player_params, perhaps edited since) and the seed; for a
    // layered preset a layer mixer with one kit engine per adjusted layer, all with the one
    // seed (`params` unused). Slow: builds the kit's pieces on threads of their own; never
    // on a real-time thread. Several builds may run at once.
    [[nodiscard]] Result<std::unique_ptr<rhombel_core::stream::Engine>> engine(
        const rhombel_core::params::Params& params, double rate) const;
};

}  // namespace rhombel
