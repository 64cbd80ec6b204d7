#pragma once
// The compare subcommand's options. This build has no compare subcommand yet: the record
// is empty and the subcommand takes no options.
namespace CLI {
class App;
}

namespace rhombel::compare {

struct CompareArgs {
    // Adds the subcommand's options to its definition (none in this build).
    void augment_args(CLI::App&) {}
};

}  // namespace rhombel::compare
