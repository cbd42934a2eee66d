#!/bin/sh
# Builds the script-text libFuzzer target (ToNumber's text grammar and ToString, and
# back) with clang under ASan and UBSan and runs it, seeded with a few number texts.
#   tools/fuzz_js_text.sh [SECONDS] [JOBS]
# Crashes are written to build-js-text-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-js-text-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_js_text
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
printf ' -12.5e1 ' > "$build/seeds/decimal"
printf '0xFFFFFFFFFF' > "$build/seeds/hex"
printf '\343\200\200-Infinity\357\273\277' > "$build/seeds/infinity"
printf '1e-400' > "$build/seeds/tiny"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_js_text" "$build/corpus" "$build/seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
