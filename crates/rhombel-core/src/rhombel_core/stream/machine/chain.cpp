/*
 * Designs a filter chain stage by stage; each section owns its memory, so every signal needs a
 * chain of its own.
 */
#include "rhombel_core/stream/machine/chain.hpp"

namespace rhombel_core::stream::machine {

std::vector<Biquad> chain(std::span<const Stage> stages, double rate_hz) {
    std::vector<Biquad> out;
    out.reserve(stages.size());
    for (const Stage& s : stages) out.push_back(design(s, rate_hz));
    return out;
}

}  // namespace rhombel_core::stream::machine
