#pragma once
// Whether this machine can encode song videos: the stand-in for asking Media Foundation
// for its H.264 and AAC encoders (FFmpeg's are asked instead).
#include "rhombel_core/result.hpp"

namespace rhombel::video::mf {

// True when an H.264 video encoder and an AAC audio encoder are available; the reason,
// "cannot load {library}: {why}", when FFmpeg's libraries cannot be loaded (as Media
// Foundation not starting). Any thread; the first call loads the libraries.
[[nodiscard]] rhombel_core::Result<bool> encoders_present() noexcept;

}  // namespace rhombel::video::mf
