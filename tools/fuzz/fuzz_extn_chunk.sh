#!/bin/sh
# Builds a libFuzzer target of the EXTN chunk with clang and runs it, seeded with
# chunks made by the data-image writer (fuzz_reader_seeds) and the inputs kept in
# fuzz/corpus/extn_chunk:
#   chunk    the chunk's reader
#   binding  binding what it read (constants, library functions from the game
#            folder) and calling every extension id
#   tools/fuzz/fuzz_extn_chunk.sh chunk|binding [SECONDS] [JOBS]
# Crashes are written to build-extn-fuzz/fuzz-artifacts/.
set -eu
case "${1:-}" in
    chunk | binding) which=$1 ;;
    *) echo "usage: $0 chunk|binding [SECONDS] [JOBS]" >&2; exit 2 ;;
esac
seconds=${2:-600}
jobs=${3:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-extn-fuzz "fuzz_extn_$which" fuzz_reader_seeds
mkdir -p "$build/extn-$which-corpus" "$build/reader-seeds"
"$build/fuzz/fuzz_reader_seeds" "$build/reader-seeds"
fuzz_run "fuzz_extn_$which" "$build/extn-$which-corpus" "$build/reader-seeds/extn" "$root/fuzz/corpus/extn_chunk" \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048
