#!/usr/bin/env bash
# The whole video job for a 60-second groove with the default kit, both shapes: the
# tool's result line, the wall time against the video's length, and the peak memory.
# Builds rhombel-cli first.
#   bench/video-job-60s.sh [extra video options...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target rhombel-cli >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/make-groove.py --minutes 1 "$work/groove1.mid" >/dev/null
for shape in vertical landscape; do
  extra=()
  [ "$shape" = landscape ] && extra=(--landscape)
  start=$(date +%s.%N)
  /usr/bin/time -v build/release/programs/rhombel-cli/rhombel-cli video "$work/groove1.mid" \
    -o "$work/$shape.mp4" "${extra[@]}" "$@" > "$work/line.txt" 2> "$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  end=$(date +%s.%N)
  echo "$shape: $(cat "$work/line.txt")"
  length=$(sed -E 's/.*\(([0-9.]+) s, made in.*/\1/' "$work/line.txt")
  awk -v s="$start" -v e="$end" -v l="$length" 'BEGIN { printf "  wall %.1f s for %.1f s of video: %.2f x real time\n", e - s, l, (e - s) / l }'
  grep -E "Maximum resident set size" "$work/time.txt" | sed 's/^\s*/  /'
done
