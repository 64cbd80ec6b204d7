#pragma once
// The command-line options that say which sound to play or render, shared by the
// programs' command lines. Parsed once on the main thread, read-only afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rhombel/presets/presets.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace CLI {
class App;
}

namespace rhombel {

enum class Quality : std::uint8_t { Draft = 0, Regular = 1, Final = 2 };

struct SoundArgs {
    std::string preset = "default";
    std::optional<std::string> preset_file;
    std::optional<std::string> space;
    std::vector<std::string> sets;
    std::vector<std::string> curves;
    Quality quality = Quality::Final;
    std::uint64_t seed = 1;
    bool verbose = false;

    // Adds the eight options to a command, after those it has so far (the help lists them
    // there), bound to this object, which must outlive the parse. Sets the command's
    // description.
    void augment_args(CLI::App& app);

    // The chosen preset's layers: a preset file, else a built-in, else nothing.
    [[nodiscard]] Result<std::optional<PresetLayers>> chosen() const;

    // Applies the Space choice, the overrides and the curves, in that order, stopping
    // at the first failure (what came before stays applied).
    [[nodiscard]] Status adjust(rhombel_core::params::Params& params) const;

    // The parameter set of the options: the chosen preset's first layer (else the core
    // preset named by `preset`), then adjust. Fails with the first step's message.
    [[nodiscard]] Result<rhombel_core::params::Params> params() const;

    // As params, but with nothing chosen it starts from player_preset(`preset`), so
    // "default" is the player's default sound.
    [[nodiscard]] Result<rhombel_core::params::Params> player_params() const;

    // The engine that plays the options' sound at `rate` Hz: one kit engine built from
    // `params` (made by params or player_params from these options) and the seed; for a
    // layered preset a layer mixer with one kit engine per adjusted layer (`params`
    // unused). Reads a preset file again. Slow (builds kit pieces); not for a real-time
    // thread.
    [[nodiscard]] Result<std::unique_ptr<rhombel_core::stream::Engine>> engine(
        const rhombel_core::params::Params& params, double rate) const;
};

// The preset-name rule: the product's default preset name or a former name of it, in
// plain form, becomes "default"; anything else stays as written.
[[nodiscard]] std::string preset_name_rule(const std::string& value);

}  // namespace rhombel
