#!/usr/bin/env bash
# Sets up (the build's packages and the tests'), builds everything (release preset: the
# programs, the plug-in, the tests and the benchmarks) and runs every test. Under CI
# (CI set) compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
jobs=$(nproc)
werror=OFF
[ -z "${CI:-}" ] || werror=ON
cmake --preset release -DRHOMBEL_TESTS=ON -DRHOMBEL_BENCH=ON -DRHOMBEL_WERROR=$werror >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" --timeout 600
