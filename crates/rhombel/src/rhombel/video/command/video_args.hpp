#pragma once
// The video subcommand's options, filled once on the main thread while the command line is
// parsed and then handed whole to the subcommand.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rhombel/presets/sound_args.hpp"

namespace CLI {
class App;
}

namespace rhombel::video {

struct VideoArgs {
    std::filesystem::path input;                  // the MIDI file
    std::optional<std::filesystem::path> output;  // the video file; else the videos folder
    SoundArgs sound;
    std::optional<std::string> title;
    std::string second_line;
    std::string theme = "vantle";
    bool landscape = false;
    bool no_tag = false;
    bool no_end_card = false;
    bool no_progress_bar = false;
    bool lyrandel = false;
    bool software = false;
    std::optional<std::filesystem::path> picture;
    std::string picture_look = "as-is";
    std::int64_t picture_position = 500;
    std::optional<std::string> note_color;

    // Adds the options in their listed order, the sound options after --output, bound to
    // this object (which must outlive the parse). Keeps the subcommand's description.
    void augment_args(CLI::App& app);
};

}  // namespace rhombel::video
