#!/bin/sh
# Builds the UTF-8 text libFuzzer target (the cursor, the UTF-16 copy and back,
# code-unit access, the separator match) with clang and runs it.
#   tools/fuzz_utf8_text.sh [SECONDS] [JOBS]
# Crashes are written to build-utf8-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-utf8-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_utf8_text
mkdir -p "$build/corpus" "$build/fuzz-artifacts"
cd "$build"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1  # undefined behaviour is a finding too
"$build/fuzz/fuzz_utf8_text" "$build/corpus" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
