#pragma once
// The send subcommand's options, filled once on the main thread while the command line is
// parsed and then handed whole to the subcommand.
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace rhombel::midiout {

struct SendArgs {
    std::string input;                // the MIDI file, as written (required unless listing)
    std::optional<std::string> port;  // part of an output port's name; none given: none chosen
    std::string from = "0";           // read as a time when the subcommand runs
    bool list = false;

    // Adds the options in their listed order, bound to this object (which must outlive
    // the parse); a run without INPUT is refused ("INPUT is required") unless it lists.
    void augment_args(CLI::App& app);
};

}  // namespace rhombel::midiout
