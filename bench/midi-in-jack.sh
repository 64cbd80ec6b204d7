#!/usr/bin/env bash
# MIDI in over a JACK server with the dummy driver (started and stopped by the probe's
# script): 200 notes from a keyboard client to the player's event channel, with the
# latency's mean, median, p99, maximum and spread; the render-ahead comes on top.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target midi_jack_probe >/dev/null
python3 tests/midi-jack/run.py build/release/tests/midi-jack/midi_jack_probe bench
