/*
 * Binds the options of the compare subcommand to the fields of the CompareArgs it is called on,
 * which must therefore stay in place until the parse is over.
 */
#include "rhombel/compare/compare_args.hpp"

#include <CLI/CLI.hpp>

namespace rhombel::compare {

void CompareArgs::augment_args(CLI::App& app) {
    // A name without dashes makes a positional. It is not marked as required, so the parse accepts
    // a command line without paths.
    app.add_option("PATHS", paths, "Audio files (.flac, .wav) or folders of them")->type_name("PATHS");
    app.add_flag("--no-match", no_match, "Play the files at their own levels instead of matching their loudness");
    app.add_flag("--list", list, "List the pieces and versions (length, gain applied to match loudness) and exit");
    app.add_option("--origin", origin,
                   "Start with the origin at this time (seconds, or minutes:seconds such as 1:04.2)")
        ->type_name("ORIGIN");
    app.add_option("--midi-out", midi_out,
                   "MIDI output port (part of its name) for a \"MIDI out\" version of pieces whose MIDI file lies "
                   "beside the renders; none without it")
        ->type_name("MIDI_OUT");
    app.add_flag("--no-midi", no_midi, "No \"MIDI out\" version");
}

}  // namespace rhombel::compare
