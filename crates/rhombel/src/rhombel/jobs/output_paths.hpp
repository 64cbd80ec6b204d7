#pragma once
// The command line's output files held against its inputs and each other before anything
// is written.
#include <filesystem>
#include <optional>

#include "rhombel/jobs/render_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// Refuses a render whose audio file, render report or load report would destroy another
// of its files or cannot be a file at all: a path that is a folder, the input file itself,
// or one of the other outputs. Two paths are one file when they name the same existing
// file (device and inode, so links and other spellings count) or, where a file does not
// exist yet, the same path once made absolute and normalised. A device or pipe is written
// into, never replaced, so it may stand for several of them (-o /dev/null --report
// /dev/null). The message is one line, a folder told in the system's words as a write
// into it would be: "cannot write {output}: Is a directory", "cannot write report:
// {report}: Is a directory", "cannot write report: it is the input file", "cannot write
// load report: it is the render report" and the like. Caller's thread; looks at the file
// system, changes nothing.
[[nodiscard]] rhombel_core::Status check_render_outputs(const RenderArgs& args);

// Refuses a video's --output that would replace the MIDI file or the picture it is made
// from, or that is a folder, by the rule above: "cannot write {output}: it is the input
// file", "... it is the picture", "... Is a directory"; and one whose folder is missing,
// not a folder or takes no new files, with the system's reason ("cannot write {output}:
// No such file or directory"). Caller's thread; looks at the file system, changes nothing.
[[nodiscard]] rhombel_core::Status check_video_output(const std::filesystem::path& output,
                                                      const std::filesystem::path& input,
                                                      const std::optional<std::filesystem::path>& picture);

}  // namespace rhombel
