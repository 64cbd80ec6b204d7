/*
 * Passes the question straight to the FFmpeg-based writer and returns its answer unchanged.
 */
#include "rhombel/video/mf/encoders.hpp"

#include "rhombel/sys/linux/av_writer.hpp"

namespace rhombel::video::mf {

rhombel_core::Result<bool> encoders_present() noexcept { return sys::linux::av_encoders_present(); }

}  // namespace rhombel::video::mf
