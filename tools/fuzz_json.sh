#!/bin/sh
# Builds the JSON readers' libFuzzer target (json_decode and the secure map files,
# with their round trip) with clang and runs it, seeded with a few texts and the
# inputs kept in fuzz/corpus/json (the first byte chooses the reader).
#   tools/fuzz_json.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-json-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-json-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_json
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
printf '\000{"a": 1, "b": [1, 2.5, {"c": "d\\u00e9"}], "e": null, "f": true, "g": -1.5e3}' > "$build/seeds/object"
printf '\000[1, "two", [3], {"four": 4}]' > "$build/seeds/array"
printf '\000{"big": 123456789012345678901234567890, "small": -0.000001, "n": NaN}' > "$build/seeds/numbers"
printf '\001{ "k": "v", "n": 2.000000 }' > "$build/seeds/map-file"
printf '\003{ "k": [ 1.000000, { "x": "y" } ] }' > "$build/seeds/map-file-checked"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_json" "$build/corpus" "$build/seeds" "$root/fuzz/corpus/json" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=8192 -timeout="${FUZZ_TIMEOUT:-10}" \
    -artifact_prefix="$build/fuzz-artifacts/"
