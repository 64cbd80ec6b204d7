#pragma once
// The send subcommand: a MIDI file played to a MIDI output port in real time, from a
// chosen time until its end or a key press.
#include "rhombel/midiout/send_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::midiout {

// Lists the output ports (--list) or sends the file: a line on the error stream while
// sending, the port list on the standard output. The failure is one line for "error: ".
// Main thread; blocks until the song has played or a key is pressed.
[[nodiscard]] rhombel_core::Status run(SendArgs args);

}  // namespace rhombel::midiout
