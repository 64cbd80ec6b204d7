#include "rhombel/midiout/send_args.hpp"

#include <CLI/CLI.hpp>

namespace rhombel::midiout {

void SendArgs::augment_args(CLI::App& app) {
    const CLI::Option* file = app.add_option("INPUT", input, "MIDI file")->type_name("");
    app.add_option("--port", port, "MIDI output port (part of its name; see --list)")->type_name("PORT");
    app.add_option("--from", from, "Start at this time (seconds, or minutes:seconds such as 0:35.8)")
        ->type_name("FROM")
        ->default_str("0");
    const CLI::Option* listing = app.add_flag("--list", list, "List the MIDI output ports and exit");
    // The file is what is sent: a listing, which sends nothing, needs none.
    app.callback([file, listing] {
        if (file->count() == 0 && listing->count() == 0) throw CLI::RequiredError("INPUT");
    });
}

}  // namespace rhombel::midiout
