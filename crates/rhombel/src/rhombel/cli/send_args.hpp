#pragma once
// The send subcommand's options. This build has no send subcommand yet: the record
// is empty and the subcommand takes no options.
namespace CLI {
class App;
}

namespace rhombel::midiout {

struct SendArgs {
    // Adds the subcommand's options to its definition (none in this build).
    void augment_args(CLI::App&) {}
};

}  // namespace rhombel::midiout
