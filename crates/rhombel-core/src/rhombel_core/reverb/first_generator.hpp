#pragma once
// The first room generator: one response of sparse early taps and a low-passed,
// decaying noise tail, kept for sounds saved before the room shapes existed.
#include <cstdint>
#include <vector>

#include "rhombel_core/reverb/reverb_spec.hpp"

namespace rhombel_core::reverb {

// One response (unit energy, at most 6 s plus one sample) for the settings, sample rate
// and seed; `salt` tells the left response from the right one. Any thread; allocates.
[[nodiscard]] std::vector<float> first_generator(const dsp::ReverbSpec& spec, double rate, std::uint64_t seed,
                                                 std::uint64_t salt);

}  // namespace rhombel_core::reverb
