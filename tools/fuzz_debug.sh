#!/bin/sh
# Builds a libFuzzer target of the debugger link with clang and runs it:
#   request  the packet dispatcher (random requests)
#   watch    the watch command (random watch records)
#   tools/fuzz_debug.sh request|watch [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
case "${1:-}" in
    request | watch) which=$1 ;;
    *) echo "usage: $0 request|watch [SECONDS] [JOBS]" >&2; exit 2 ;;
esac
seconds=${2:-600}
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-net-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 "fuzz_debug_$which"
mkdir -p "$build/debug-$which-corpus" "$build/fuzz-artifacts"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_debug_$which" "$build/debug-$which-corpus" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
