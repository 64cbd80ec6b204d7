#!/usr/bin/env bash
# Builds the engine's tests of the threaded code (the preset compiles only the files that
# hold them) and the layer mixer's no-allocation check with ThreadSanitizer, and runs the
# tests of the layer pool, the layer mixer's kept block threads and its rendering on them,
# the kit's pieces on their threads, the disposal ring and the set-once cell. Any report
# fails the run. The pool's library (oneTBB) is not built for the sanitizer: the pool
# adapter announces its handovers, and the test programs leave the library's own frames
# unchecked (their __tsan_default_suppressions).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
jobs=$(nproc)
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target rhombel_core_tests layers_no_alloc_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --preset tsan -j "$jobs" --timeout 600 \
  -R '^(LayerPool|LayerMix|LayerMixThreads|Disposal|SetOnce|KitThreads)\.|^NoAlloc\.LayerMixer'
