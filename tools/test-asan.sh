#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# but the window's and the plug-in host's under it, leaks checked; any report fails the run.
# Under CI (CI set) compiler warnings are errors.
#   - The desktop window's and its boxes', its interrupted video's and the plug-in editor's
#     tests (a real X server, GL drivers), the plug-in unload test and the Ardour test run in
#     the release build only (tools/test.sh):
#     the GL drivers are built without frame pointers and keep blocks for the process's life
#     that a leak check cannot tell apart, and Ardour cannot load a sanitized plug-in (its
#     own process has no sanitizer runtime). The screens they draw are tested here too, by
#     the unit tests, without a display.
#   - tools/lsan.supp names the system libraries' own leaks.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
jobs=$(nproc)
werror=OFF
[ -z "${CI:-}" ] || werror=ON
cmake --preset asan-ubsan -DRHOMBEL_WERROR=$werror >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
export RHOMBEL_SANITIZED=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
release_only='^(rhombel_window|rhombel_desktop_boxes|rhombel_box_shots|rhombel_video_news|rhombel_interrupted|rhombel_vst_editor|rhombel_vst_unload|rhombel_vst3_ardour)$'
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --preset asan-ubsan -j "$jobs" --timeout 1200 -E "$release_only"
