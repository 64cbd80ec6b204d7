#pragma once
// The play subcommand's options. This build has no play subcommand yet: the record
// is empty and the subcommand takes no options.
namespace CLI {
class App;
}

namespace rhombel::play {

struct PlayArgs {
    // Adds the subcommand's options to its definition (none in this build).
    void augment_args(CLI::App&) {}
};

}  // namespace rhombel::play
