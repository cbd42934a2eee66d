#!/bin/sh
# Builds the saved games' libFuzzer target (game_load_buffer on any bytes) with clang
# and runs it, seeded with saves the runner wrote (fuzz/corpus/game_load) and with
# fuzz_save_seeds' save of the target's game and its tampered forms.
#   tools/fuzz/fuzz_game_load.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-load-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-load-fuzz fuzz_game_load fuzz_save_seeds
mkdir -p "$build/corpus" "$build/save-seeds"
"$build/fuzz/fuzz_save_seeds" "$build/save-seeds"
# A save that does not load reports why on standard error, once per input: the
# target's standard error is closed (the sanitizers' reports still come through).
fuzz_run fuzz_game_load "$build/corpus" "$root/fuzz/corpus/game_load" "$build/save-seeds" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -close_fd_mask=2
