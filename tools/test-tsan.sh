#!/usr/bin/env bash
# Builds the tests of the threaded code with ThreadSanitizer (the preset compiles only the
# engine's and the application's test files that hold them; the application's library is
# compiled whole) and the layer mixer's no-allocation check, and runs:
#   - the engine's: the layer pool, the layer mixer's kept block threads and its rendering
#     on them, the kit's pieces on their threads, the disposal ring and the set-once cell;
#   - the application's: the player's (its render thread, host rendering, takes and start,
#     the sample clock, the key ring and key take, the inner blocks, the pulls and the
#     render-ahead, the tap, the silent output and the shared-mode keeper), the
#     exclusive-mode output's thread, the transport, the key-take player, the MIDI
#     output's follower over a transport, the play command's file feeder and OSC server,
#     the OSC server, its route, its limiting reports and a player driven through it, the
#     video job, the live program's devices, files, slot builds and actions, and the helper
#     threads' owner (reapers and boxes), and the window's shutdown waiting for the take writers.
# Any report fails the run. The pool's library (oneTBB) is not built for the sanitizer:
# the pool adapter announces its handovers, and the test programs leave the library's own
# frames unchecked (their __tsan_default_suppressions). Under CI (CI set) compiler warnings
# are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
jobs=$(nproc)
werror=OFF
[ -z "${CI:-}" ] || werror=ON
cmake --preset tsan -DRHOMBEL_WERROR=$werror >/dev/null
cmake --build --preset tsan -j "$jobs" --target rhombel_core_tests layers_no_alloc_tests rhombel_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
core='LayerPool|LayerMix|LayerMixThreads|Disposal|SetOnce|KitThreads'
player='RenderThread|HostRender|HostTakes|PlayerStart|SampleClock|Keys|KeyTake|InBlocks|Pull|RenderAhead|Tap|SilentOutput|SharedKeeper'
app="$player|ExclusiveThread|Transport|KeyTakePlayer|MidiOut|PlayFile|PlayOsc|OscServer|OscRoute|OscLimiting|OscPlayer|VideoJob"
live='LiveDevices|LiveFiles|LiveBuilds|LiveActions|DesktopHelpers|Closing/Shutdown'
ctest --preset tsan -j "$jobs" --timeout 600 -R "^($core|$app|$live)\.|^NoAlloc\.LayerMixer"
