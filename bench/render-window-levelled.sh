#!/usr/bin/env bash
# A long groove (the shipped groove's four bars over and over, tools/make-groove.py)
# through the window's Render at -14 LUFS with its fade-out, through the part render
# with a +6 dB band level, and through a video's sound (rendered, faded, levelled and read
# out as 16-bit samples, no picture), each driven without a window (bench/roads/render_roads.cpp):
# the wall time and the peak memory /usr/bin/time -v measures, with the machine's load.
# One render at a time: each keeps its sound (384 KB a second) and a pass of the levelling
# in a file beside its output.
#   bench/render-window-levelled.sh [MINUTES...]    (60 unless given; 180 is the longest a
#                                                    song may be, counted by its notes; ROADS=PATH measures
#                                                    another build of the program)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- 60
cmake --preset release -DRHOMBEL_BENCH=ON >/dev/null
cmake --build --preset release -j 4 --target rhombel_render_roads >/dev/null
roads=${ROADS:-$PWD/build/release/bench/rhombel_render_roads}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {
  /usr/bin/time -v "$roads" "$@" > "$work/said.txt" 2> "$work/time.txt" || { cat "$work/said.txt" "$work/time.txt"; exit 1; }
  sed 's/^/  /' "$work/said.txt"
  grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/time.txt"
}

for minutes in "$@"; do
  tools/make-groove.py --minutes "$minutes" "$work/groove.mid" >/dev/null
  echo "$minutes-minute groove, the window's Render at -14 LUFS (load before: $(cut -d' ' -f1-3 /proc/loadavg)):"
  measure window "$work/groove.mid" "$work/recordings" "-14 LUFS"
  rm -rf "$work/recordings"
  echo "$minutes-minute groove, the part render at +6 dB (load before: $(cut -d' ' -f1-3 /proc/loadavg)):"
  measure part "$work/groove.mid" "$work/part.wav" 6
  rm -f "$work/part.wav"
  echo "$minutes-minute groove, a video's sound (load before: $(cut -d' ' -f1-3 /proc/loadavg)):"
  measure video "$work/groove.mid" "$work"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
