#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test; any report fails the run.
#   - Leaks are checked everywhere except in the programs that draw with OpenGL (the GL
#     drivers are built without frame pointers, and the few blocks they keep for the
#     process's life are reported with no stack to tell them apart) and in the plug-in
#     unload test (unloading the library on purpose leaves its process-wide caches
#     unreachable). Those run with every other check on.
#   - Ardour cannot load a sanitized plug-in (its own process has no sanitizer runtime).
#   - tools/lsan.supp names the system libraries' own leaks.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
export RHOMBEL_SANITIZED=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
no_leak_check='^(rhombel_window|rhombel_box_shots|rhombel_video_news|rhombel_vst_editor|rhombel_vst_unload)$'
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --preset asan-ubsan -j "$jobs" --timeout 1200 -E "$no_leak_check|^rhombel_vst3_ardour$" || status=1
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  ctest --preset asan-ubsan -j "$jobs" --timeout 1200 -R "$no_leak_check" || status=1
exit $status
