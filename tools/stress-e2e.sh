#!/usr/bin/env bash
# Runs the end-to-end tests on a machine kept busy on purpose, to show that they wait for
# what they need instead of for a fixed time, and so pass however slow the machine is.
#
#   tools/stress-e2e.sh [N] [BUILD_DIR]
#
# Starts one busy loop per core (BUSY=k for k loops instead, on a machine others already
# load), runs the tests labelled e2e and the plug-in's end-to-end tests that carry only
# its own label N times (default 3) in BUILD_DIR (default build/release), stops at the
# first round that fails and names the tests that failed. The busy loops are ended by
# their pids however the script ends. CTEST_JOBS sets ctest's -j (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
build=${2:-build/release}
busy=${BUSY:-$(nproc)}
jobs=${CTEST_JOBS:-4}

names() { ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'; }
# The e2e label, and the plug-in's tests that are programs of their own (not the cases of
# its unit-test program, whose names hold a dot).
tests=$( { names -L e2e; names -L vst | grep -v '\.'; } | sort -u)
[ -n "$tests" ] || { echo "no end-to-end tests in $build (built?)" >&2; exit 2; }
regex="^($(echo "$tests" | paste -sd '|'))\$"

loops=()
stop_loops() {
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$busy"); do
    (while :; do :; done) &
    loops+=($!)
done

echo "$(echo "$tests" | wc -l) tests, $busy busy loops on $(nproc) cores, ctest -j $jobs, $rounds rounds"
for round in $(seq "$rounds"); do
    log="$build/stress-e2e-$round.log"
    echo "round $round: started $(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg)"
    start=$(date +%s)
    if ctest --test-dir "$build" -R "$regex" -j "$jobs" --output-on-failure >"$log" 2>&1; then
        echo "round $round: passed in $(($(date +%s) - start)) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
    else
        echo "round $round: FAILED after $(($(date +%s) - start)) s (output in $log):"
        sed -n '/The following tests FAILED:/,/^Errors/p' "$log" | grep -v '^Errors' || tail -20 "$log"
        exit 1
    fi
done
echo "all $rounds rounds passed"
