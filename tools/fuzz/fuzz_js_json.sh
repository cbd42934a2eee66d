#!/bin/sh
# Builds the object model's JSON libFuzzer target (JSON.parse of any text, and back
# through JSON.stringify) with clang and runs it, seeded with a few JSON texts.
#   tools/fuzz/fuzz_js_json.sh [SECONDS] [JOBS]
# Crashes are written to build-js-text-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-js-text-fuzz fuzz_js_json
mkdir -p "$build/json-corpus" "$build/json-seeds"
printf '{"a": 1, "b": [true, false, null, "t\\u00e9xt"], "c": {"d": -1.5e3}}' > "$build/json-seeds/object"
printf '[1, [2, [3, [4]]], {"__proto__": {}, "x": ""}]' > "$build/json-seeds/nested"
printf ' "\\ud83d\\ude00\\n" ' > "$build/json-seeds/string"
printf '{"a": 1,}' > "$build/json-seeds/trailing-comma"
fuzz_run fuzz_js_json "$build/json-corpus" "$build/json-seeds" \
    -max_len=4096 -timeout=10
