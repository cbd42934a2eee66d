#!/bin/sh
# Builds the JSON readers' libFuzzer target (json_decode and the secure map files,
# with their round trip) with clang and runs it, seeded with a few texts and the
# inputs kept in fuzz/corpus/json (the first byte chooses the reader).
#   tools/fuzz/fuzz_json.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-json-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-json-fuzz fuzz_json
mkdir -p "$build/corpus" "$build/seeds"
printf '\000{"a": 1, "b": [1, 2.5, {"c": "d\\u00e9"}], "e": null, "f": true, "g": -1.5e3}' > "$build/seeds/object"
printf '\000[1, "two", [3], {"four": 4}]' > "$build/seeds/array"
printf '\000{"big": 123456789012345678901234567890, "small": -0.000001, "n": NaN}' > "$build/seeds/numbers"
printf '\001{ "k": "v", "n": 2.000000 }' > "$build/seeds/map-file"
printf '\003{ "k": [ 1.000000, { "x": "y" } ] }' > "$build/seeds/map-file-checked"
fuzz_run fuzz_json "$build/corpus" "$build/seeds" "$root/fuzz/corpus/json" \
    -max_len=8192 -timeout="${FUZZ_TIMEOUT:-10}"
