#!/bin/sh
# Builds the script-text libFuzzer target (ToNumber's text grammar and ToString, and
# back) with clang under ASan and UBSan and runs it, seeded with a few number texts.
#   tools/fuzz/fuzz_js_text.sh [SECONDS] [JOBS]
# Crashes are written to build-js-text-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-js-text-fuzz fuzz_js_text
mkdir -p "$build/corpus" "$build/seeds"
printf ' -12.5e1 ' > "$build/seeds/decimal"
printf '0xFFFFFFFFFF' > "$build/seeds/hex"
printf '\343\200\200-Infinity\357\273\277' > "$build/seeds/infinity"
printf '1e-400' > "$build/seeds/tiny"
fuzz_run fuzz_js_text "$build/corpus" "$build/seeds" \
    -max_len=4096 -timeout=10
