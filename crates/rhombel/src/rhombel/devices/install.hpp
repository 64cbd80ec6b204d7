#pragma once
// The machine's devices for the programs: the sound outputs of the live player and the
// MIDI ports. The plug-in, which its host drives, has neither.

namespace rhombel::devices {

// Installs the shared output (RtAudio over the sound server), the exclusive output (an
// ALSA device held alone) and the MIDI ports (RtMidi) for every later player and port
// use. Call it once at the start, before any player starts or port is listed.
void install();

}  // namespace rhombel::devices
