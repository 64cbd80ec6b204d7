#pragma once
// The video subcommand of rhombel-cli: one song video made on the calling thread.
#include "rhombel/video/video_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video {

// Checks the options in order (theme, the MIDI path, an --output that would replace the
// MIDI file or the picture, is a folder or lies in a folder that is not there, picture look
// and note colour), picks the folder (the --output path's, else the home folder's "videos")
// and runs the video job; with --output it then renames the video to that path, replacing
// a file there only now that the new video is whole. Prints "{path} ({length:.1} s, made
// in {took:.1} s{fallback}): {level}" on standard output, and a warning on standard error
// when the --output name does not end in ".mp4". Relative paths count from the working
// folder. Every failure is one line.
[[nodiscard]] rhombel_core::Status run(VideoArgs args);

}  // namespace rhombel::video
