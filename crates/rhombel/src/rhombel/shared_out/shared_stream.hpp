#pragma once
// The shared-mode stream on Linux: RtAudio over the desktop's sound server, opened on the
// server's default output at exactly the player's rate.
#include "rhombel/shared_out/keep.hpp"

namespace rhombel::shared_out {

// Opens and starts a float32 stream on the default output with the output's channel
// count and `rate` (which must equal the output's own rate) and an explicit buffer of
// 10 ms, calling `callback` on RtAudio's thread; a stream error writes
// "audio error: {}" to stderr and sets `failed`. Texts: "no audio output device",
// "unsupported output sample format {}", "{} plays at {} Hz, not {}", or the library's
// own. Any non-real-time thread.
[[nodiscard]] rhombel_core::Result<shared_out::Opened> open_shared(double rate, shared_out::DataCallback callback,
                                                                   std::shared_ptr<std::atomic<bool>> failed);

// The sound server's default output rate, for the player's output rate in shared mode.
[[nodiscard]] rhombel_core::Result<double> shared_rate();

}  // namespace rhombel::shared_out
