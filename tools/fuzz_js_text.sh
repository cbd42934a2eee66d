#!/bin/sh
# Builds the script-text libFuzzer target (ToNumber's text grammar and ToString,
# under ASan and UBSan) with clang and runs it.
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
mkdir -p "$build/corpus" "$build/fuzz-artifacts"
cd "$build"
"$build/fuzz/fuzz_js_text" "$build/corpus" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
