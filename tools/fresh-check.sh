#!/usr/bin/env bash
# Runs the README's commands on a fresh, minimal Debian 12 (debootstrap minbase, as root in
# a chroot), the way a newcomer's new machine or CI's would: use it before resolving work
# that adds a dependency. Not part of CI (it needs the package mirror and many minutes).
#   tools/fresh-check.sh [--cores LIST] [JOB...]
#     JOB     render   ./tools/render-groove.sh   (the main job)
#             test     ./tools/test.sh            (every test)
#             ci       CI=true bash .ci/run       (what CI runs)
#             default: render test, one after the other
#     --cores LIST   pin the run to these cores (taskset -c LIST), e.g. 0,1 for a two-core machine
# Each job starts from the same pristine root (made once, kept as FRESH_DIR/pristine.tar) with
# a clone of this checkout's committed HEAD in /root/rhombel, so uncommitted changes are not
# tried. Its output goes to FRESH_DIR/JOB.log; a line per job says how long it took and how
# it ended. FRESH_DIR defaults to /var/tmp/rhombel-fresh. Needs root and debootstrap.
set -euo pipefail
cores=""
if [ "${1:-}" = --cores ]; then cores=$2; shift 2; fi
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(render test)
[ "$(id -u)" = 0 ] || { echo "fresh-check: run it as root (it uses chroot and mount)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-check: debootstrap is missing (apt-get install debootstrap)" >&2; exit 2; }
src=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
dir=${FRESH_DIR:-/var/tmp/rhombel-fresh}
mkdir -p "$dir"
pristine=$dir/pristine.tar

if [ ! -f "$pristine" ]; then
  echo "fresh-check: making a minimal Debian 12 (debootstrap, a few minutes)"
  mirror=$(sed -n 's/^URIs: //p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  base=$dir/base
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" ${mirror:+"$mirror"} >"$dir/debootstrap.log" 2>&1 ||
    { tail -5 "$dir/debootstrap.log"; exit 1; }
  [ ! -f /etc/apt/sources.list.d/debian.sources ] ||
    { cp /etc/apt/sources.list.d/debian.sources "$base/etc/apt/sources.list.d/"; : >"$base/etc/apt/sources.list"; }
  chroot "$base" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null'
  tar -C "$base" -cf "$pristine" .
  rm -rf "$base"
fi

mounted=()
unmount() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
  mounted=()
}
trap unmount EXIT

status=0
for job in "${jobs[@]}"; do
  case "$job" in
    render) cmd="./tools/render-groove.sh" ;;
    test) cmd="./tools/test.sh" ;;
    ci) cmd="CI=true bash .ci/run </dev/null" ;;
    *) echo "fresh-check: unknown job $job (render, test or ci)" >&2; exit 2 ;;
  esac
  root=$dir/$job
  rm -rf "$root"; mkdir -p "$root"; tar -C "$root" -xf "$pristine"
  git clone -q "$src" "$root/root/rhombel"
  for m in proc sys dev dev/pts dev/shm; do
    mount --bind "/$m" "$root/$m"; mounted+=("$root/$m")
  done
  pin=()
  [ -z "$cores" ] || pin=(taskset -c "$cores")
  echo "fresh-check: $job: $cmd${cores:+ (cores $cores)}; output in $dir/$job.log"
  start=$(date +%s)
  rc=0
  "${pin[@]}" chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 bash -lc "cd /root/rhombel && $cmd" >"$dir/$job.log" 2>&1 || rc=$?
  secs=$(($(date +%s) - start))
  unmount
  summary=$(grep -E 'tests passed|rendered the groove' "$dir/$job.log" | tail -2 | paste -sd';' || true)
  if [ $rc = 0 ]; then
    echo "fresh-check: $job: passed in ${secs} s ($((secs / 60)) min). $summary"
  else
    echo "fresh-check: $job: FAILED (exit $rc) after ${secs} s. $summary"; tail -15 "$dir/$job.log"; status=1
  fi
done
exit $status
