#pragma once
// The video subcommand's options. This build has no video subcommand yet: the record
// is empty and the subcommand takes no options.
namespace CLI {
class App;
}

namespace rhombel::video {

struct VideoArgs {
    // Adds the subcommand's options to its definition (none in this build).
    void augment_args(CLI::App&) {}
};

}  // namespace rhombel::video
