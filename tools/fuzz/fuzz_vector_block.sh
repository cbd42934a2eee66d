#!/bin/sh
# Builds the vector sprite block's libFuzzer target with clang and runs it, seeded
# with fuzz_vector_seeds' blocks.
#   tools/fuzz/fuzz_vector_block.sh [SECONDS] [JOBS]
# Crashes are written to build-vector-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-vector-fuzz fuzz_vector_block fuzz_vector_seeds
mkdir -p "$build/corpus" "$build/seeds"
"$build/fuzz/fuzz_vector_seeds" "$build/seeds"
fuzz_run fuzz_vector_block "$build/corpus" "$build/seeds" \
    -max_len=16384 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560
