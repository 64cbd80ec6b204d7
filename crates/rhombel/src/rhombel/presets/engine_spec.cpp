/*
 * Builds a DrumEngine from the spec's parameters and seed and returns it behind the Engine
 * interface, or passes on the first failure.
 */
#include "rhombel/presets/engine_spec.hpp"

#include "rhombel_core/stream/drums/drum_engine.hpp"

namespace rhombel {

rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> EngineSpec::build(double rate) const {
    using rhombel_core::stream::drums::DrumEngine;
    // Starts as a failure only so that it can be declared ahead of the two branches, both of which
    // assign it.
    rhombel_core::Result<DrumEngine> kit = rhombel_core::fail_text("");
    if (dynamics > 0) {
        rhombel_core::params::Params copy = params;
        if (auto s = copy.set("dynamics", dynamics); !s) return std::unexpected(s.error());
        kit = DrumEngine::make(copy, rate, seed);
    } else {
        kit = DrumEngine::make(params, rate, seed);
    }
    if (!kit) return std::unexpected(kit.error());
    return std::unique_ptr<rhombel_core::stream::Engine>(std::make_unique<DrumEngine>(std::move(*kit)));
}

}  // namespace rhombel
