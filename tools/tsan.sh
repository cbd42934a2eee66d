#!/usr/bin/env bash
# Builds the thread tests under ThreadSanitizer (build-tsan, VELMOR_SANITIZE=thread)
# and runs them: threads and locks, the asynchronous request list with its stress
# test of eight posting threads, opening URLs, HTTP requests on their workers, and
# the memory manager's per-thread counters, audio group loaders and streaming
# workers. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELMOR_JOBS:-$(nproc)}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp ${TSAN_OPTIONS:-}"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=thread \
  -DVELMOR_TESTS=ON -DVELMOR_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target platform_tests services_tests core_tests audio_tests

# ThreadSanitizer needs the usual address-space layout; with the large mmap
# randomisation of newer kernels, run without randomisation where setarch can.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi

"${run[@]}" build-tsan/tests/platform/platform_tests --gtest_filter='ThreadTest.*:MutexTest.*'
"${run[@]}" build-tsan/tests/services/services_tests --gtest_filter='AsyncRequestTest.*:OpenUrl*:HttpRequestTest.*:IapTest.APostingThread*'
"${run[@]}" build-tsan/tests/core/core_tests --gtest_filter='MemoryManager.CountsFromManyThreadsAddUp'
"${run[@]}" build-tsan/tests/audio/audio_tests --gtest_filter='GroupTest.*:StreamTest.*:SyncGroupTest.*:LoopbackSyncGroupTest.*:AudioEngineTest.ASync*:AudioEngineTest.*Mp3*'
echo "tsan: no reports"
