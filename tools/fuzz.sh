#!/usr/bin/env bash
# Builds every fuzz target of fuzz/ with clang-16 and libFuzzer (GCC 12's standard library,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded time.
# A crash, a sanitizer report, a leak, a slow input or memory beyond the limits fails
# the script; the input that did it is kept under build/fuzz/<target>/.
#
# Adding a target: write fuzz/<name>.cpp (defining LLVMFuzzerTestOneInput) and add a
# line to the tables below with the sources it needs and any libraries beyond fmt. Sources
# are relative to crates/rhombel-core/src, or to the repository when they begin with
# "crates/" (the application library's, which also sees crates/rhombel/src).
# Optional: fuzz/<name>.dict (a libFuzzer dictionary) and fuzz/corpus/<name>/ (seed inputs).
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_TOTAL_SECONDS (the budget for
# all runs together, default 600: with many targets each gets an equal share, at least
# 15 s), FUZZ_TARGETS (space-separated names to run, default all), FUZZ_JOBS (build jobs),
# FUZZ_RUNS (targets fuzzing at once, default the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests

# Sources each target compiles.
declare -A SOURCES=(
  [audio_decode]="rhombel_core/audio/flac.cpp rhombel_core/audio/wav.cpp rhombel_core/audio/stereo.cpp rhombel_core/result.cpp rhombel_core/utf8.cpp"
  [compare_load]="crates/rhombel/src/rhombel/compare/load.cpp crates/rhombel/src/rhombel/clips/a_weighted.cpp crates/rhombel/src/rhombel/clips/clip_engine.cpp rhombel_core/audio/decode.cpp rhombel_core/audio/flac.cpp rhombel_core/audio/wav.cpp rhombel_core/audio/stereo.cpp rhombel_core/open_whole.cpp rhombel_core/fft/real_fft.cpp rhombel_core/stream/engine.cpp rhombel_core/render/song_length.cpp rhombel_core/result.cpp rhombel_core/utf8.cpp"
  [midi_parse]="rhombel_core/midi/parse.cpp rhombel_core/midi/smf/file.cpp rhombel_core/result.cpp"
  [osc_ask]="crates/rhombel/src/rhombel/osc/ask.cpp crates/rhombel/src/rhombel/osc/answers.cpp crates/rhombel/src/rhombel/osc/codec.cpp crates/rhombel/src/rhombel/sys/linux/udp_socket.cpp rhombel_core/utf8.cpp rhombel_core/result.cpp"
  [osc_element]="crates/rhombel/src/rhombel/osc/codec.cpp rhombel_core/utf8.cpp"
  [picture_decode]="crates/rhombel/src/rhombel/sys/linux/decoded_picture.cpp"
  [preset_read]="crates/rhombel/src/rhombel/presets/presets.cpp crates/rhombel/src/rhombel/product/product.cpp crates/rhombel/src/rhombel/files/read_whole.cpp crates/rhombel/src/rhombel/files/json_read.cpp rhombel_core/open_whole.cpp rhombel_core/selections/selector.cpp rhombel_core/selections/plain.cpp rhombel_core/reverb/reverb_types.cpp rhombel_core/reverb/room_shape.cpp rhombel_core/params/params.cpp rhombel_core/params/param_spec.cpp rhombel_core/numtext.cpp rhombel_core/utf8.cpp rhombel_core/result.cpp"
  [settings_read]="crates/rhombel/src/rhombel/live/app/settings.cpp crates/rhombel/src/rhombel/desktop/known_folder.cpp crates/rhombel/src/rhombel/product/product.cpp crates/rhombel/src/rhombel/files/small_json.cpp crates/rhombel/src/rhombel/files/json_read.cpp crates/rhombel/src/rhombel/files/set_aside.cpp crates/rhombel/src/rhombel/files/read_whole.cpp crates/rhombel/src/rhombel/files/write_whole.cpp crates/rhombel/src/rhombel/files/guarded_temporary.cpp rhombel_core/open_whole.cpp rhombel_core/utf8.cpp rhombel_core/result.cpp"
  [udp_owners]="crates/rhombel/src/rhombel/sys/linux/socket_owner.cpp crates/rhombel/src/rhombel/sys/linux/udp_socket.cpp"
  [video_choices]="crates/rhombel/src/rhombel/video/hand/choices_file.cpp crates/rhombel/src/rhombel/video/backdrop/paths.cpp crates/rhombel/src/rhombel/video/text/chars.cpp crates/rhombel/src/rhombel/sys/linux/drive_kind.cpp crates/rhombel/src/rhombel/desktop/known_folder.cpp crates/rhombel/src/rhombel/files/small_json.cpp crates/rhombel/src/rhombel/files/json_read.cpp crates/rhombel/src/rhombel/files/set_aside.cpp crates/rhombel/src/rhombel/files/read_whole.cpp crates/rhombel/src/rhombel/files/write_whole.cpp crates/rhombel/src/rhombel/files/guarded_temporary.cpp rhombel_core/open_whole.cpp rhombel_core/utf8.cpp rhombel_core/result.cpp"
)
# Libraries each target links beyond fmt (for example "-lFLAC" or "-lsndfile").
declare -A LIBS=(
  [audio_decode]="-lFLAC"
  [compare_load]="-lFLAC -lfftw3 -lfftw3f"
  [midi_parse]=""
  [osc_ask]=""
  [osc_element]=""
  [picture_decode]="-ljpeg -lpng -lexif"
  [preset_read]="-licuuc"
  [settings_read]=""
  [udp_owners]=""
  [video_choices]=""
)
# Targets that run for less than the common share (seconds), to keep CI within its budget.
declare -A MAX_SECONDS=(
  [osc_ask]=30
  [osc_element]=30
  [picture_decode]=30
  [udp_owners]=30
)

CXX=${FUZZ_CXX:-clang++-16}
seconds=${FUZZ_SECONDS:-60}
budget=${FUZZ_TOTAL_SECONDS:-600}
jobs=${FUZZ_JOBS:-$(nproc)}
out=build/fuzz
flags=(-std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -O1 -g -fno-omit-frame-pointer
       -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Icrates/rhombel-core/src -Icrates/rhombel/src)

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  mapfile -t targets < <(printf '%s\n' "${!SOURCES[@]}" | sort)
fi
for t in "${targets[@]}"; do
  [ -f "fuzz/$t.cpp" ] || { echo "fuzz: no fuzz/$t.cpp" >&2; exit 1; }
  [ -n "${SOURCES[$t]+x}" ] || { echo "fuzz: $t is not in the table of tools/fuzz.sh" >&2; exit 1; }
done
for f in fuzz/*.cpp; do
  name=$(basename "$f" .cpp)
  [ -n "${SOURCES[$name]+x}" ] || { echo "fuzz: $f has no line in the table of tools/fuzz.sh" >&2; exit 1; }
done
[ ${#targets[@]} -gt 0 ] || exit 0

# Keep the whole run within the budget however many targets there are.
if (( seconds * ${#targets[@]} > budget )); then
  seconds=$(( budget / ${#targets[@]} ))
  (( seconds >= 15 )) || seconds=15
  echo "fuzz: ${#targets[@]} targets share ${budget} s: ${seconds} s each" >&2
fi

# Build: every target at once, up to $jobs compilers.
mkdir -p "$out/bin"
build_one() {
  local t=$1 srcs=()
  for s in ${SOURCES[$t]}; do
    case $s in
      crates/*) srcs+=("$s") ;;
      *) srcs+=("crates/rhombel-core/src/$s") ;;
    esac
  done
  # shellcheck disable=SC2086
  "$CXX" "${flags[@]}" "fuzz/$t.cpp" "${srcs[@]}" -o "$out/bin/$t" -lfmt ${LIBS[$t]}
}
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  build_one "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

# Run: as many targets at once as there are cores (FUZZ_RUNS), the longest first, each
# with its corpus, dictionary and limits and a core to itself, so each gets the same work
# as it would alone. The outer timeout only guards against a fuzzer that does not stop by
# itself.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
runs=${FUZZ_RUNS:-$(nproc)}
run_seconds_of() {
  local t=$1 s=$seconds
  if [ -n "${MAX_SECONDS[$t]+x}" ] && (( MAX_SECONDS[$t] < s )); then s=${MAX_SECONDS[$t]}; fi
  echo "$s"
}
run_one() {
  local t=$1 run_seconds dir="$out/$1"
  run_seconds=$(run_seconds_of "$t")
  local args=(-max_total_time="$run_seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10
              -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/")
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  local seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
  echo "fuzz: $t for ${run_seconds} s" >&2
  timeout --signal=KILL $(( run_seconds + 120 )) "$out/bin/$t" "${args[@]}" "$dir/corpus" "${seeds[@]}" \
    >"$dir/log.txt" 2>&1
}
mapfile -t order < <(for t in "${targets[@]}"; do echo "$(run_seconds_of "$t") $t"; done | sort -k1,1nr -k2 | cut -d' ' -f2)
for t in "${order[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$runs" ]; do wait -n || true; done
  mkdir -p "$out/$t/corpus"; rm -f "$out/$t/status"  # before the status file is opened
  ( if run_one "$t"; then echo ok; else echo failed; fi >"$out/$t/status" ) &
done
wait
failed=()
for t in "${order[@]}"; do
  if [ "$(cat "$out/$t/status" 2>/dev/null)" = ok ]; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$out/$t/log.txt" | sed "s/^/fuzz: $t: /" >&2 || true
  else
    failed+=("$t")
  fi
done
for t in "${failed[@]}"; do
  tail -n 60 "$out/$t/log.txt" >&2
  echo "fuzz: $t failed; the input is in $out/$t/ (crash-*, leak-*, oom-*, timeout-*)" >&2
done
[ ${#failed[@]} -eq 0 ] || exit 1
echo "fuzz: all targets ran clean" >&2
