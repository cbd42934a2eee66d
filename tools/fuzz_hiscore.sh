#!/bin/sh
# Builds the "hiscore.dat" reader's libFuzzer target with clang and runs it, seeded
# with fuzz_hiscore_seeds' files.
#   tools/fuzz_hiscore.sh [SECONDS] [JOBS]
# Crashes are written to build-hiscore-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-hiscore-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j3 fuzz_hiscore fuzz_hiscore_seeds
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
"$build/fuzz/fuzz_hiscore_seeds" "$build/seeds"
cd "$build"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_hiscore" "$build/corpus" "$build/seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
