#!/bin/sh
# Builds the ds builtins' libFuzzer target (sequences of container builtin calls)
# with clang and runs it, seeded with a few call sequences (fuzz/fuzz_ds_builtins.cpp
# describes the bytes: builtin, argument count, one byte per argument).
#   tools/fuzz/fuzz_ds_builtins.sh [SECONDS] [JOBS]
# Crashes are written to build-ds-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-ds-fuzz fuzz_ds_builtins
mkdir -p "$build/builtins-corpus" "$build/builtins-seeds"
# Calls of the first entries of the family with small arguments, and the direct
# list entries (call bytes 128 and above).
printf '\000\000\001\002\000\001\002\001\003\001\002\003' > "$build/builtins-seeds/first-calls"
printf '\000\000\200\002\000\001\201\002\000\000\377\000' > "$build/builtins-seeds/direct-calls"
printf '\040\001\001\041\002\000\002\042\003\000\001\002' > "$build/builtins-seeds/middle-calls"
fuzz_run fuzz_ds_builtins "$build/builtins-corpus" "$build/builtins-seeds" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048
