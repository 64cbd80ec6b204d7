#!/usr/bin/env bash
# A long groove (the shipped groove's four bars over and over, tools/make-groove.py)
# rendered with --loudness -14 to FLAC under `prlimit --as` of 1 GiB: the wall time and
# the peak memory /usr/bin/time -v measures, with the machine's load. The render is kept
# in a file beside the output while it is levelled, so the peak stays a few tens of MiB
# whatever the length; the address-space limit also counts the threads' stacks and the
# allocator's arenas (a few hundred MiB reserved, not used). One render at a time: each
# writes its sound (384 KB a second) and a pass of the levelling beside the FLAC file.
#   bench/render-long-levelled.sh [MINUTES...]    (60 unless given; 180 is the longest a
#                                                  song may be, counted by its notes)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- 60
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target rhombel-cli >/dev/null
cli=$PWD/build/release/programs/rhombel-cli/rhombel-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for minutes in "$@"; do
  tools/make-groove.py --minutes "$minutes" "$work/groove.mid" >/dev/null
  echo "$minutes-minute groove, --loudness -14 to FLAC under --as 1 GiB (load before: $(cut -d' ' -f1-3 /proc/loadavg)):"
  /usr/bin/time -v prlimit --as=$((1 << 30)) -- "$cli" render "$work/groove.mid" -o "$work/groove.flac" -v \
    --loudness -14 2> "$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  grep -E "LUFS|notes, " "$work/time.txt"
  grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/time.txt"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -f "$work/groove.flac"
done
