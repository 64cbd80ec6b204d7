#pragma once
// The video subcommand of rhombel-cli: one song video made on the calling thread.
#include "rhombel/video/command/video_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video {

// Checks the options in order (theme, the MIDI path, picture look, note colour or the
// picture's own colour, then an --output that would replace the MIDI file or the picture,
// is a folder or lies in a folder that is not there, then the sound) and runs the video job: into the --output path, by the writers' rule
// (a file there is replaced only once the new video is whole and keeps its permissions, a
// link is followed, a device or a pipe is written into), else under a new name in the home
// folder's "videos". Prints "{path} ({length:.1} s, made in {took:.1} s{fallback}):
// {level}" on standard output, and a warning on standard error when the --output name
// does not end in ".mp4" (a device or a pipe excepted). Relative paths count from the
// working folder. Every failure is one line.
[[nodiscard]] rhombel_core::Status run(VideoArgs args);

}  // namespace rhombel::video
