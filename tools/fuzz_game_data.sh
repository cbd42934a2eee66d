#!/bin/sh
# Builds the game data loader's libFuzzer target with clang and runs it, seeded with
# images from the data-image writer and the inputs kept in fuzz/corpus/game_data.
#   tools/fuzz_game_data.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-dataimage-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-dataimage-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_game_data fuzz_ini_file fuzz_game_data_seeds
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
"$build/fuzz/fuzz_game_data_seeds" "$build/seeds"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_game_data" "$build/corpus" "$build/seeds" "$root/fuzz/corpus/game_data" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" \
    -dict="$root/fuzz/game_data.dict" \
    -artifact_prefix="$build/fuzz-artifacts/"
