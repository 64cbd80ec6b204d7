#pragma once
// The compare subcommand's options.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace rhombel::compare {

// Filled from the parsed command line on the main thread, then handed by value to
// `rhombel::compare::run`.
struct CompareArgs {
    std::vector<std::filesystem::path> paths;  // audio files and folders, in command-line order
    bool no_match = false;                     // --no-match: every version at its own level
    bool list = false;                         // --list: print the pieces and end
    std::optional<std::string> origin;         // --origin: the starting origin as typed
    std::optional<std::string> midi_out;       // --midi-out: text sought in MIDI output port names; none: no MIDI out
    bool no_midi = false;                      // --no-midi: no "MIDI out" version

    // Adds the subcommand's arguments, bound to this object, which must outlive the parse.
    void augment_args(CLI::App& app);
};

}  // namespace rhombel::compare
