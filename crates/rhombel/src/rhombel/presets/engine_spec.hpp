#pragma once
// What a kit engine is built from: a sound, a seed and the listener's dynamic-range
// setting. A plain record; build it on any thread but a real-time one.
#include <cstdint>
#include <memory>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel {

struct EngineSpec {
    rhombel_core::params::Params params;  // the sound as loaded or edited
    std::uint64_t seed = 1;               // the same seed gives the same render
    double dynamics = 0;                  // dB; not above 0 keeps the sound's own range

    // The kit engine of the spec at `rate` Hz, boxed. With `dynamics` above 0 it is
    // built from a copy whose parameter "dynamics" is set to it (the setter's message
    // when out of range; nothing is built then). Slow: builds thirteen pieces on
    // threads of their own; the spec is not changed. Several builds may run at once.
    [[nodiscard]] rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>> build(double rate) const;
};

}  // namespace rhombel
