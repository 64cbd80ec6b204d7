/*
 * Declares the subcommands to CLI11 and turns what was parsed into a Command. CLI11 stores values
 * through references taken when the options are added, so the Matches must stay in place from
 * augment_subcommands through the parse until from_arg_matches_mut takes the chosen record out of
 * it.
 */
#include "rhombel/cli/command.hpp"

#include <CLI/CLI.hpp>

#include "rhombel/cli/checks.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel {

// The position ties three lists together: entry 3 is the text for sub(3), and belongs to
// Kind::Compare and the CompareArgs alternative of Command::Value. A new subcommand has to go to
// the same place in each of them.
const std::array<SubcommandInfo, 10> SUBCOMMANDS = {{
    {"render", "Render a MIDI file to FLAC or WAV"},
    {"video",
     "Make a song video of a MIDI file (.mp4: falling notes, the sound at -14 LUFS, the level Render writes "
     "at first)"},
    {"play", "Stream to the sound card: MIDI from a port (e.g. a virtual cable) or a file"},
    {"compare", "Compare rendered audio files: switch between versions instantly, at the same spot or from an origin"},
    {"send", "Play a MIDI file to a MIDI output port, for any instrument listening there"},
    {"room", "Write a reverb type's responses to a WAV file, for measuring"},
    {"presets", "List built-in presets"},
    {"params",
     "List tweakable parameters with ranges and defaults (--json: also each one's label and panel on the "
     "screen, its hint line, its value and keyboard curve in the default preset)"},
    {"loudness", "Measure audio files as the streaming services do: integrated loudness (LUFS) and true peak"},
    {"selections", "List the Space choices (the sound option --space); --json also gives every knob each sets"},
}};

void Command::augment_subcommands(CLI::App& app, Matches& m) {
    // Adds the subcommand at the moment of the call, so the order of the calls below sets the
    // order in the help.
    auto sub = [&](std::size_t i) {
        auto* s = app.add_subcommand(std::string(SUBCOMMANDS[i].name), std::string(SUBCOMMANDS[i].about));
        return s;
    };
    m.render.augment_args(*sub(0));
    m.video.augment_args(*sub(1));
    m.play.augment_args(*sub(2));
    m.compare.augment_args(*sub(3));
    m.send.augment_args(*sub(4));
    m.room.augment_args(*sub(5));
    sub(6)->add_flag("--json", m.presets.json, "Machine-readable output, including every parameter value");
    sub(7)->add_flag("--json", m.params.json, "Machine-readable output");
    // The callback of --to holds a reference to m and runs during the parse, once
    // loudness_target_check has accepted the text. An empty `to` therefore means that the option
    // was not given.
    auto* loudness = sub(8);
    // No files is no error: nothing to measure (the JSON form an empty list).
    loudness->add_option("FILES", m.loudness.files, "Audio files (.flac, .wav)")->type_name("FILES");
    // The target is read in the numbers' usual decimal syntax (no other base, no spaces),
    // and must be finite and measurable.
    loudness
        ->add_option_function<std::string>(
            "--to", [&m](const std::string& v) { m.loudness.to = rhombel_core::numtext::parse(v); },
            "Also say what bringing each to this loudness (LUFS) would take: the gain, and how far "
            "the limiter would have to turn the peaks down to keep them under -1 dB")
        ->type_name("TO")
        ->check(loudness_target_check());
    loudness->add_flag("--json", m.loudness.json, "Machine-readable output");
    sub(9)->add_flag("--json", m.selections.json, "Machine-readable output, with every knob each choice sets");
}

rhombel_core::Result<Command> Command::from_arg_matches_mut(const CLI::App& app, Matches& m) {
    const auto chosen = app.get_subcommands();
    // parse_command_line makes CLI11 demand a subcommand, so there a missing one already fails in
    // the parse. This covers an app set up without that demand.
    if (chosen.empty()) return rhombel_core::fail_text("a subcommand is required but one was not provided");
    const std::string name = chosen.front()->get_name();
    // The record's type selects the variant alternative, and with it kind(). This works because no
    // type occurs twice in Command::Value. The move leaves `m.render` spent, so a Matches serves
    // for one conversion.
    if (name == "render") return Command{std::move(m.render)};
    if (name == "video") return Command{std::move(m.video)};
    if (name == "play") return Command{std::move(m.play)};
    if (name == "compare") return Command{std::move(m.compare)};
    if (name == "send") return Command{std::move(m.send)};
    if (name == "room") return Command{std::move(m.room)};
    // Presets, Params and Selections hold a single bool, so a copy does as well as a move.
    if (name == "presets") return Command{m.presets};
    if (name == "params") return Command{m.params};
    if (name == "loudness") return Command{std::move(m.loudness)};
    if (name == "selections") return Command{m.selections};
    return rhombel_core::fail("the subcommand '{}' wasn't recognized", name);
}

}  // namespace rhombel
