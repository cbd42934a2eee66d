#!/bin/sh
# Builds the vector sprite block's libFuzzer target with clang and runs it, seeded
# with fuzz_vector_seeds' blocks.
#   tools/fuzz_vector_block.sh [SECONDS] [JOBS]
# Crashes are written to build-vector-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-vector-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j3 fuzz_vector_block fuzz_vector_seeds
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
"$build/fuzz/fuzz_vector_seeds" "$build/seeds"
cd "$build"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_vector_block" "$build/corpus" "$build/seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=16384 -timeout="${FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb=2560 -artifact_prefix="$build/fuzz-artifacts/"
