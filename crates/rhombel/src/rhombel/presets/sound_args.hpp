#pragma once
// The command-line options that say which sound to play or render, shared by the
// programs' command lines. Parsed once on the main thread, read-only afterwards.
#include <string>

#include "rhombel/presets/sound_choice.hpp"

namespace CLI {
class App;
}

namespace rhombel {

// The sound choice as options: the parser fills the choice's fields in place, so the
// options are the choice (pass them on as a `const SoundChoice&`) plus the verbosity.
struct SoundArgs : SoundChoice {
    bool verbose = false;

    // Adds the eight options to a command, after those it has so far (the help lists them
    // there), bound to this object, which must outlive the parse. Sets the command's
    // description.
    void augment_args(CLI::App& app);
};

}  // namespace rhombel
