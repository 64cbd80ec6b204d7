#!/usr/bin/env bash
# Sets up (the build's packages and the tests'), builds everything (release preset: the
# programs, the plug-in, the tests and the benchmarks) and runs every test. Under CI
# (CI set) compiler warnings are errors, and clang-tidy checks the last commit's files
# (tools/tidy.sh) and every C++ file's layout is checked first (tools/check-format.sh;
# RHOMBEL_CHECK_FORMAT=0 leaves that out).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
jobs=$(nproc)
werror=OFF
[ -z "${CI:-}" ] || werror=ON
if [ -n "${CI:-}" ] && [ "${RHOMBEL_CHECK_FORMAT:-1}" = 1 ]; then
  tools/check-format.sh
fi
cmake --preset release -DRHOMBEL_TESTS=ON -DRHOMBEL_BENCH=ON -DRHOMBEL_WERROR=$werror >/dev/null
cmake --build --preset release -j "$jobs"
[ -z "${CI:-}" ] || tools/tidy.sh
ctest --preset release -j "$jobs" --timeout 600
