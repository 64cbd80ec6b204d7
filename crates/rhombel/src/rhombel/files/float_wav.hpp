#pragma once
// WAV files of 32-bit float samples, built in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The bytes of a WAV file of 32-bit float channels (extensible format), frame by frame,
// a shorter channel padded with 0.0 after its end. Fails when the data would not fit the
// header's 32-bit lengths. Any thread; allocates the whole file.
[[nodiscard]] rhombel_core::Result<std::string> float_wav(const std::vector<const std::vector<float>*>& channels,
                                                          std::uint32_t rate);

}  // namespace rhombel
