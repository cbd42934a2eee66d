#!/usr/bin/env bash
# Builds the thread tests under ThreadSanitizer (build-tsan, VELMOR_SANITIZE=thread)
# and runs them: threads and locks, the asynchronous request list with its stress
# test of eight posting threads, opening URLs, HTTP requests on their workers, and
# the memory manager's per-thread counters, audio group loaders and streaming
# workers, and the remote debugger: its link with the service thread that answers
# while the game is held, and whole runs driven by a debugger, which render on
# Mesa's software rasteriser with its own threads (tools/tsan.supp names what is
# suppressed inside the driver). Any report fails the run.
#
# VELMOR_TSAN_BUILD: the build folder (build-tsan); VELMOR_JOBS: build jobs (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELMOR_JOBS:-$(nproc)}
build=${VELMOR_TSAN_BUILD:-build-tsan}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp ${TSAN_OPTIONS:-}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=thread \
  -DVELMOR_TESTS=ON -DVELMOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target platform_tests services_tests core_tests audio_tests runner_tests net_tests

# ThreadSanitizer needs the usual address-space layout; with the large mmap
# randomisation of newer kernels, run without randomisation where setarch can.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi

"${run[@]}" "$build"/tests/platform/platform_tests --gtest_filter='ThreadTest.*:MutexTest.*'
"${run[@]}" "$build"/tests/services/services_tests --gtest_filter='AsyncRequestTest.*:OpenUrl*:HttpRequestTest.*:IapTest.APostingThread*'
"${run[@]}" "$build"/tests/core/core_tests --gtest_filter='MemoryManager.CountsFromManyThreadsAddUp'
"${run[@]}" "$build"/tests/audio/audio_tests --gtest_filter='GroupTest.*:StreamTest.*:SyncGroupTest.*:LoopbackSyncGroupTest.*:AudioEngineTest.ASync*:AudioEngineTest.*Mp3*'
# The debugger: its link (net) and whole runs with a debugger attached (runner).
"${run[@]}" "$build"/tests/net/net_tests --gtest_filter='Debugger*'
"${run[@]}" "$build"/tests/runner/runner_tests --gtest_filter='Debug*'
echo "tsan: no reports"
