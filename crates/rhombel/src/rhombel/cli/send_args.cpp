#include "rhombel/midiout/send_args.hpp"

#include <CLI/CLI.hpp>

namespace rhombel::midiout {

void SendArgs::augment_args(CLI::App& app) {
    // INPUT is required with --list too, which does not read it.
    app.add_option("INPUT", input, "MIDI file")->required()->type_name("");
    app.add_option("--port", port, "MIDI output port (part of its name; see --list)")->type_name("PORT");
    app.add_option("--from", from, "Start at this time (seconds, or minutes:seconds such as 0:35.8)")
        ->type_name("FROM")
        ->default_str("0");
    app.add_flag("--list", list, "List the MIDI output ports and exit");
}

}  // namespace rhombel::midiout
