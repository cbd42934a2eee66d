#!/bin/sh
# Builds the game data loader's libFuzzer target with clang and runs it, seeded with
# images from the data-image writer and the inputs kept in fuzz/corpus/game_data,
# then checks the corpus for leaks.
#   tools/fuzz/fuzz_game_data.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-dataimage-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-dataimage-fuzz fuzz_game_data fuzz_ini_file fuzz_game_data_seeds
mkdir -p "$build/corpus" "$build/seeds"
"$build/fuzz/fuzz_game_data_seeds" "$build/seeds"
# The fuzzing runs without the leak check: an input that allocates more than it
# frees would be run again under it (a whole-heap scan each time). The leak check
# runs once over the corpus afterwards, one input at a time, the kept inputs and the
# new ones alike.
fuzz_run fuzz_game_data "$build/corpus" "$build/seeds" "$root/fuzz/corpus/game_data" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -dict="$root/fuzz/game_data.dict" -detect_leaks=0
echo "leak check over the corpus"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/fuzz/fuzz_game_data" "$build/corpus" \
    "$root/fuzz/corpus/game_data" -runs=0 -detect_leaks=1 -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" \
    -artifact_prefix="$build/fuzz-artifacts/" -close_fd_mask=1
