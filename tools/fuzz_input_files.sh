#!/bin/sh
# Builds the input files' libFuzzer target (playback frame records and the
# virtual-key block of a game save) with clang and runs it.
#   tools/fuzz_input_files.sh [SECONDS] [JOBS]
# Crashes are written to build-input-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-input-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_input_files
mkdir -p "$build/corpus" "$build/fuzz-artifacts"
cd "$build"
"$build/fuzz/fuzz_input_files" "$build/corpus" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=16384 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
