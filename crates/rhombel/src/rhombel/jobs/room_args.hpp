#pragma once
// The room subcommand's options.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace rhombel {

// The options in the order the help lists them. Parsed on the main thread, then handed
// by value to `write_room`.
struct RoomArgs {
    std::optional<std::string> kind;  // --type: a reverb type's name, matched whole, ASCII-case-insensitively
    std::vector<std::string> sets;    // --set: "key=value" parameter overrides, in command-line order
    std::filesystem::path output;     // -o/--output: the WAV file written (required, not empty)
    std::uint32_t rate = 48000;       // --rate: samples per second
    std::uint64_t seed = 1;           // --seed

    // Adds the five options to the subcommand's definition, bound to this object, which
    // must outlive the parse.
    void augment_args(CLI::App& app);
};

}  // namespace rhombel
