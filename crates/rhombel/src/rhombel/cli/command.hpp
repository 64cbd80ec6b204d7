#pragma once
// The command-line tool's subcommands: the one value the parsed command line becomes,
// its definition in the parser, and the conversion from the parse result. Main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "rhombel/compare/compare_args.hpp"
#include "rhombel/midiout/send_args.hpp"
#include "rhombel/play/play_args.hpp"
#include "rhombel/jobs/render_args.hpp"
#include "rhombel/jobs/room_args.hpp"
#include "rhombel/video/command/video_args.hpp"
#include "rhombel_core/result.hpp"

namespace CLI {
class App;
}

namespace rhombel {

// One subcommand with its options. The alternatives are in the subcommands' order,
// which is also the order of their definition and of the help's list.
struct Command {
    enum class Kind : std::uint8_t {
        Render = 0,
        Video,
        Play,
        Compare,
        Send,
        Room,
        Presets,
        Params,
        Loudness,
        Selections,
    };

    struct Presets {
        bool json = false;
    };
    struct Params {
        bool json = false;
    };
    struct Loudness {
        std::vector<std::filesystem::path> files;  // in command-line order
        std::optional<double> to;                  // target loudness, LUFS
        bool json = false;
    };
    struct Selections {
        bool json = false;
    };

    using Value = std::variant<RenderArgs, video::VideoArgs, play::PlayArgs, compare::CompareArgs, midiout::SendArgs,
                               RoomArgs, Presets, Params, Loudness, Selections>;
    Value value;

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

    // What the parser fills while it reads a command line: one record per subcommand,
    // bound to the options. Lives as long as the parser's definition.
    struct Matches {
        RenderArgs render;
        video::VideoArgs video;
        play::PlayArgs play;
        compare::CompareArgs compare;
        midiout::SendArgs send;
        RoomArgs room;
        Presets presets;
        Params params;
        Loudness loudness;
        Selections selections;
    };

    // Adds the ten subcommands in order, each with its name, about text and options
    // bound to `matches`.
    static void augment_subcommands(CLI::App& app, Matches& matches);

    // The command of the subcommand that the parse chose, its record moved out of
    // `matches`. Fails with "a subcommand is required but one was not provided" or
    // "the subcommand '{}' wasn't recognized".
    [[nodiscard]] static rhombel_core::Result<Command> from_arg_matches_mut(const CLI::App& app, Matches& matches);
};

// The subcommands' names and about texts in order.
struct SubcommandInfo {
    std::string_view name;
    std::string_view about;
};
extern const std::array<SubcommandInfo, 10> SUBCOMMANDS;

}  // namespace rhombel
