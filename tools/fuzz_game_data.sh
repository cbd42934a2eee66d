#!/bin/sh
# Builds the game data loader's libFuzzer target with clang and runs it, seeded with
# images from the data-image writer and the inputs kept in fuzz/corpus/game_data.
#   tools/fuzz_game_data.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-dataimage-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-dataimage-fuzz fuzz_game_data fuzz_ini_file fuzz_game_data_seeds
mkdir -p "$build/corpus" "$build/seeds"
"$build/fuzz/fuzz_game_data_seeds" "$build/seeds"
fuzz_run fuzz_game_data "$build/corpus" "$build/seeds" "$root/fuzz/corpus/game_data" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -dict="$root/fuzz/game_data.dict"
