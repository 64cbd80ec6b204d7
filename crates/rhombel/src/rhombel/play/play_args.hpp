#pragma once
// The play subcommand's options, filled once on the main thread while the command line
// is parsed and then handed whole to the subcommand.
#include <cstdint>
#include <optional>
#include <string>

#include "rhombel/presets/sound_args.hpp"

namespace CLI {
class App;
}

namespace rhombel::play {

// The longest --delay taken, seconds: a render-ahead beyond it is no longer live play,
// and the player's audio ring grows with it.
inline constexpr double LONGEST_DELAY = 10.0;

struct PlayArgs {
    std::optional<std::string> file;      // the MIDI file, as written
    std::optional<std::string> midi_in;   // part of a MIDI input port's name
    std::optional<std::uint16_t> osc_in;  // UDP port; 0 lets the system choose
    bool list = false;
    double delay = 0.02;             // seconds, 0 to LONGEST_DELAY
    std::optional<double> duration;  // seconds, finite
    float volume = 0.0f;             // dB, finite
    bool silent = false;
    bool exclusive = false;
    SoundArgs sound;

    // Adds the options in their listed order, the sound options after them, bound to this
    // object (which must outlive the parse). Keeps the subcommand's description.
    void augment_args(CLI::App& app);
};

}  // namespace rhombel::play
