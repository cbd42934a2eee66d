#!/bin/sh
# Builds the saved games' libFuzzer target (game_load_buffer on any bytes) with clang
# and runs it, seeded with saves the runner wrote (fuzz/corpus/game_load) and with
# fuzz_save_seeds' save of the target's game and its tampered forms.
#   tools/fuzz_game_load.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-load-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-load-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_game_load fuzz_save_seeds
mkdir -p "$build/corpus" "$build/save-seeds" "$build/fuzz-artifacts"
"$build/fuzz/fuzz_save_seeds" "$build/save-seeds"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A save that does not load reports why on standard error, once per input: the
# target's standard error is closed (the sanitizers' reports still come through).
"$build/fuzz/fuzz_game_load" "$build/corpus" "$root/fuzz/corpus/game_load" "$build/save-seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -close_fd_mask=2 \
    -artifact_prefix="$build/fuzz-artifacts/"
