#!/bin/sh
# Builds the "hiscore.dat" reader's libFuzzer target with clang and runs it, seeded
# with fuzz_hiscore_seeds' files.
#   tools/fuzz/fuzz_hiscore.sh [SECONDS] [JOBS]
# Crashes are written to build-hiscore-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-hiscore-fuzz fuzz_hiscore fuzz_hiscore_seeds
mkdir -p "$build/corpus" "$build/seeds"
"$build/fuzz/fuzz_hiscore_seeds" "$build/seeds"
fuzz_run fuzz_hiscore "$build/corpus" "$build/seeds" \
    -max_len=4096 -timeout=10
