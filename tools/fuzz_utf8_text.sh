#!/bin/sh
# Builds the UTF-8 text libFuzzer target (the cursor, the UTF-16 copy and back,
# code-unit access, the separator match) with clang and runs it.
#   tools/fuzz_utf8_text.sh [SECONDS] [JOBS]
# Crashes are written to build-utf8-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-utf8-fuzz fuzz_utf8_text
mkdir -p "$build/corpus"
fuzz_run fuzz_utf8_text "$build/corpus" \
    -max_len=4096 -timeout=10
