#pragma once
// The machine's MIDI ports through RtMidi: the ALSA sequencer where it can be opened, JACK
// otherwise. The library's exceptions stop here and its messages never reach the
// program's error stream; failures come back as one line of its own text.
#include "rhombel/midiout/midi_ports.hpp"

namespace rhombel::devices {

// The MIDI system over RtMidi; the sequencer or JACK is chosen at its first use.
[[nodiscard]] midiout::MidiSystem rtmidi_system();

}  // namespace rhombel::devices
