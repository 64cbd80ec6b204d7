#!/usr/bin/env bash
# Builds every fuzz target of fuzz/ with the fuzz preset (clang-16 and libFuzzer, GCC 12's
# standard library, AddressSanitizer and UndefinedBehaviorSanitizer; fuzz/CMakeLists.txt) and
# runs each for a bounded time. A crash, a sanitizer report, a leak, a slow input or memory
# beyond the limits fails the script; the input that did it is kept under build/fuzz/<target>/.
#
# Adding a target: write fuzz/<name>.cpp (defining LLVMFuzzerTestOneInput); fuzz/CMakeLists.txt
# makes a program of every such file. Optional: fuzz/<name>.dict (a libFuzzer dictionary) and
# fuzz/corpus/<name>/ (seed inputs).
#
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_TOTAL_SECONDS (the budget for
# all runs together, default 600: with many targets each gets an equal share, at least
# 15 s), FUZZ_TARGETS (space-separated names to run, default all), FUZZ_JOBS (build jobs),
# FUZZ_RUNS (targets fuzzing at once, default the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests

# Targets that run for less than the common share (seconds), to keep CI within its budget.
declare -A MAX_SECONDS=(
  [osc_ask]=30
  [osc_element]=30
  [picture_decode]=30
  [udp_owners]=30
)

seconds=${FUZZ_SECONDS:-60}
budget=${FUZZ_TOTAL_SECONDS:-600}
jobs=${FUZZ_JOBS:-$(nproc)}
out=build/fuzz  # the preset's build folder; each target's corpus and findings in out/<target>/

mapfile -t all < <(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=("${all[@]}")
fi
for t in "${targets[@]}"; do
  [ -f "fuzz/$t.cpp" ] || { echo "fuzz: no fuzz/$t.cpp" >&2; exit 1; }
done
[ ${#targets[@]} -gt 0 ] || exit 0

# Keep the whole run within the budget however many targets there are.
if (( seconds * ${#targets[@]} > budget )); then
  seconds=$(( budget / ${#targets[@]} ))
  (( seconds >= 15 )) || seconds=15
  echo "fuzz: ${#targets[@]} targets share ${budget} s: ${seconds} s each" >&2
fi

# Build the targets to run, up to $jobs compilers.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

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
