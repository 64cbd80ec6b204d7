#pragma once
// Whether this machine can encode song videos: the stand-in for asking Media Foundation
// for its H.264 and AAC encoders (FFmpeg's are asked instead).
namespace rhombel::video::mf {

// True when an H.264 video encoder and an AAC audio encoder are available. Any thread.
[[nodiscard]] bool encoders_present() noexcept;

}  // namespace rhombel::video::mf
