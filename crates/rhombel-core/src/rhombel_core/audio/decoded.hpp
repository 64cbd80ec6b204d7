#pragma once
// Sound read from an audio file: two channels interleaved in 32-bit floats.
#include <cstdint>
#include <string>
#include <vector>

namespace rhombel_core::audio {

// Frame k's left sample at position 2k, its right sample at 2k + 1; full scale is 1.0
// (float files keep their values, beyond 1.0 included). `rate` is the file's own sample
// rate in Hz: nothing is resampled. A plain value, owned by whoever holds it.
// `stopped` is empty when the whole file was read; otherwise reading ended early at a
// damaged or missing part and it says why: the samples are what came before.
struct Decoded {
    std::vector<float> samples;
    std::uint32_t rate = 0;
    std::string stopped;
};

}  // namespace rhombel_core::audio
