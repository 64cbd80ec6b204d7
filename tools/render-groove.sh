#!/usr/bin/env bash
# The main job: sets up (on a fresh Debian 12 machine it installs what building and running
# the programs needs), builds the programs (rhombel-cli, the desktop program and the VST3
# plug-in; no tests) and renders the groove shipped with the project to a FLAC file with the
# default kit. Prints where the file went.
#   tools/render-groove.sh [OUT.flac]      (default: build/groove.flac)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/groove.flac}
tools/setup.sh
cmake --preset release -DRHOMBEL_TESTS=OFF -DRHOMBEL_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p "$(dirname "$out")"
build/release/programs/rhombel-cli/rhombel-cli render tests/fixtures/groove.mid -o "$out" -v
echo "rendered the groove to $(realpath "$out")"
