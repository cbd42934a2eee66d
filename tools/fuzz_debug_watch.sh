#!/bin/sh
# Builds the libFuzzer target of the debugger link's watch command (random watch records) with clang
# and runs it.
#   tools/fuzz_debug_watch.sh [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-net-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_debug_watch
mkdir -p "$build/debug-watch-corpus" "$build/fuzz-artifacts"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_debug_watch" "$build/debug-watch-corpus" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
