#pragma once
// The window program's command line: its options are the live player's start options
// (LiveArgs), the sound-selection options and the settings file. Main thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rhombel/cli/cli.hpp"
#include "rhombel/presets/sound_args.hpp"
#include "rhombel/live/app/live_args.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel/video/hand/make_video_args.hpp"

namespace CLI {
class App;
}

namespace rhombel {

// The options as the parser fills them. Bound to the parser by `augment_args`, so it
// must outlive the parse.
struct WindowCli {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> midi_in;
    std::string delay;   // checked decimal text, read as a 64-bit float
    std::string osc_in;  // checked whole number 0..65535
    bool silent = false;
    bool exclusive = false;
    std::optional<std::string> midi_out;
    SoundArgs sound;
    std::optional<std::filesystem::path> settings;
    video::hand::MakeVideoArgs video;

    // Adds the options in help order (FILE, the player's options, the sound options,
    // --settings, the --make-video options), the description "The player in a window of its own" and the version
    // text (rhombel::version(), as the command-line tool's). The defaults of --delay and --osc-in ("0.02"; the current product's OSC
    // port) are texts the parser reads like typed ones.
    void augment_args(CLI::App& app);

    // The start options from a finished parse; `home` and `host_rate` stay empty.
    [[nodiscard]] live::LiveArgs from_arg_matches_mut() const;
};

// Parses `args` (the program's path first) as the window program, named in its usage
// lines by the program's file name ("rhombel" when there is none). A preset typed with
// --make-video names the composing program's preset for the video (its first value) and
// leaves the sound at "default". Gives the start options, or how to end: the help and the
// version in `out` with exit code 0, every refusal in `err` ("error: ..." with the usage
// line and a hint) with exit code 2.
[[nodiscard]] std::variant<live::LiveArgs, CliExit> parse_window_command_line(const std::vector<std::string>& args);

// Where the news of the video that `args` (the program's path first) ask for goes, read
// from the words as the parser reads them, also when it refuses them: 127.0.0.1 at the
// --reply-port given with --make-video; none without both, or with a port that is none.
[[nodiscard]] std::optional<sys::linux::SocketAddress> video_reply_of(const std::vector<std::string>& args);

}  // namespace rhombel
