#pragma once
// Writing presets: one layer object of a layered preset, and the file text of a
// preset document. Stateless; any thread.
#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/layers/layer.hpp"

namespace rhombel {

// {"base": "default", "channels": "all" or [1..16], "delay", "level", "octave",
// "params": every parameter by code name, "slot": "A".."D"} plus "curves" when the
// sound has any. A slot above 3 aborts.
[[nodiscard]] nlohmann::json layer_json(std::size_t slot, const rhombel_core::stream::layers::LayerSettings& settings,
                                        const rhombel_core::params::Params& params);

// "params": every parameter by code name, then "curves" when there are any, into `object`.
void put_params(nlohmann::json& object, const rhombel_core::params::Params& params);

// A preset document as a saved file holds it: sorted keys, two spaces of indentation,
// no line break after the last brace, UTF-8 without a byte-order mark.
[[nodiscard]] std::string preset_file_text(const nlohmann::json& document);

}  // namespace rhombel
