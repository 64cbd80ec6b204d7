#!/usr/bin/env bash
# Builds the test programs that hold threaded tests with ThreadSanitizer and runs every
# test labelled `threads`. A test is labelled so by being written THREADED_TEST (or _F,
# _P; tests/support/threaded.hpp): the build reads the test files, labels those tests,
# puts their programs under the target rhombel_threaded_tests, and under this preset
# compiles only the files that hold them (the libraries are compiled whole). The release
# run fails any test that starts a thread without the label, so none is left out here.
# Any report fails the run. The pool's library (oneTBB) is not built for the sanitizer:
# the pool adapter announces its handovers, and the test programs leave the library's own
# frames unchecked (tests/support/tsan_suppressions.cpp). Under CI (CI set) compiler
# warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
jobs=$(nproc)
werror=OFF
[ -z "${CI:-}" ] || werror=ON
cmake --preset tsan -DRHOMBEL_WERROR=$werror >/dev/null
cmake --build --preset tsan -j "$jobs" --target rhombel_threaded_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --preset tsan -j "$jobs" --timeout 600 -L threads --no-tests=error
