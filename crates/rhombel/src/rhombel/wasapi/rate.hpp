#pragma once
// The rate probe: the rate exclusive output will play at, learned before anything starts.
#include "rhombel_core/result.hpp"

namespace rhombel::wasapi {

// Asks the exclusive device on a thread of its own and waits for it: the device's own
// rate when it has one, else the first of 48000, 44100 and 96000 it takes a stereo format
// at; the device layer's error text otherwise, or "the sound output could not be asked"
// when the probe ended without an answer. Blocks the caller; not for a real-time thread.
[[nodiscard]] rhombel_core::Result<double> rate();

}  // namespace rhombel::wasapi
