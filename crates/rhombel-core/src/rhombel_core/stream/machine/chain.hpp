#pragma once
// Filter chains of the drum machine's noise and metal signals.
#include <span>
#include <vector>

#include "rhombel_core/stream/machine/biquad.hpp"
#include "rhombel_core/stream/machine/voice_template.hpp"

namespace rhombel_core::stream::machine {

// One zeroed section per stage, in stage order, designed for `rate_hz` (design);
// the sections run in that order. Allocates; called when the machine is set up.
[[nodiscard]] std::vector<Biquad> chain(std::span<const Stage> stages, double rate_hz);

}  // namespace rhombel_core::stream::machine
