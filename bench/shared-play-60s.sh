#!/usr/bin/env bash
# Live play through the sound server for 60 s at 20 ms delay (or the one given, in seconds;
# the shared mode's floor is 20 ms) with every core busy: the
# default kit gets a note every 50 ms (stamped with the clock's now plus the render-ahead)
# on a PulseAudio null sink started here, while one busy loop per core competes. Prints
# the dropouts (underruns) and late notes the player counted, the priorities its render and
# output threads got, and the render time per block (p99 and max against its period).
# Everything started here is stopped by its pid.
#   bench/shared-play-60s.sh [seconds] [delay]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
delay=${2:-0.02}
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target pulse_probe >/dev/null
probe=build/release/tests/player-pulse/pulse_probe
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work HOME=$work PULSE_SERVER=unix:$work/pa.sock
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  -L "module-null-sink sink_name=nul rate=48000 channels=2 format=float32le" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pa.sock" >"$work/pa.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
# A recorder on the sink's monitor asking for 10 ms keeps the null sink stepping in short
# blocks, as a sound card does; without one the idle sink renders up to two seconds ahead
# and a new stream waits that long for its first request.
parec -d nul.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=10 >/dev/null 2>&1 &
pids+=($!)
"$probe" play 2.5 >/dev/null  # a fresh null sink runs slow at first
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  pids+=($!)
done
echo "cores busy: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$probe" bench "$seconds" "$delay"
