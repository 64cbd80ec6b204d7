#pragma once
// The video subcommand of rhombel-cli: one song video made on the calling thread.
#include "rhombel/video/video_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video {

// Checks the options in order (theme, the MIDI path, an --output that would replace the
// MIDI file or the picture or is a folder, picture look and note colour), picks the folder
// (the --output path's, else the Documents folder's "videos"), runs the video job and,
// with --output, moves the video there; prints "{path} ({length:.1} s, made in {took:.1}
// s{fallback}): {level}" on standard output. Relative paths count from the working
// folder. Every failure is one line.
[[nodiscard]] rhombel_core::Status run(VideoArgs args);

}  // namespace rhombel::video
