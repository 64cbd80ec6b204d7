#!/usr/bin/env bash
# The whole render of a 3-minute busy groove (the shipped groove's four bars over and
# over) with the default kit: the tool's own summary (its real-time factor) and the
# wall time and peak memory that /usr/bin/time -v measures; then the same file through
# FluidSynth with the FluidR3 General MIDI sound font at 48 kHz (when fluidsynth and
# fluid-soundfont-gm are installed) and the ratio of the two wall times; with --hour,
# also the peak memory of a one-hour render with --loudness. Builds rhombel-cli first.
# The machine's other load shows in wall times: run it on a quiet machine, or twice.
#   bench/render-groove-3min.sh [--hour] [extra render options...]
set -euo pipefail
cd "$(dirname "$0")/.."
hour=0
if [ "${1:-}" = --hour ]; then
  hour=1
  shift
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target rhombel-cli >/dev/null
cli=build/release/programs/rhombel-cli/rhombel-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/make-groove.py --minutes 3 "$work/groove3.mid" >/dev/null

wall() { grep -E "Elapsed \(wall clock\)" "$1" | awk '{print $NF}' | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'; }

/usr/bin/time -v "$cli" render "$work/groove3.mid" -o "$work/groove3.flac" -v "$@" 2> "$work/time.txt" ||
  { cat "$work/time.txt"; exit 1; }
echo "rhombel-cli, 3-minute groove:"
grep -E "notes, .* oscillators|LUFS|band level" "$work/time.txt" || true
grep -E "Elapsed \(wall clock\)|Maximum resident set size|User time|System time" "$work/time.txt"
ours=$(wall "$work/time.txt")

font=/usr/share/sounds/sf2/FluidR3_GM.sf2
if command -v fluidsynth >/dev/null && [ -f "$font" ]; then
  /usr/bin/time -v fluidsynth -ni -q -r 48000 -F "$work/fluid.wav" "$font" "$work/groove3.mid" \
    > /dev/null 2> "$work/fluid.txt" || { cat "$work/fluid.txt"; exit 1; }
  echo "FluidSynth, the same file at 48 kHz:"
  grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/fluid.txt"
  theirs=$(wall "$work/fluid.txt")
  awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (rhombel-cli / FluidSynth wall time): %.2f\n", a / b }'
else
  echo "FluidSynth comparison skipped: install fluidsynth and fluid-soundfont-gm"
fi

if [ "$hour" = 1 ]; then
  tools/make-groove.py --minutes 60 "$work/groove60.mid" >/dev/null
  /usr/bin/time -v "$cli" render "$work/groove60.mid" -o "$work/groove60.flac" -v --loudness -14 \
    2> "$work/hour.txt" || { cat "$work/hour.txt"; exit 1; }
  echo "rhombel-cli, one hour with --loudness -14:"
  grep -E "notes, .* oscillators|Elapsed \(wall clock\)|Maximum resident set size" "$work/hour.txt"
fi
