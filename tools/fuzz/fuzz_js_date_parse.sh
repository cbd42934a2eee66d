#!/bin/sh
# Builds the Date.parse libFuzzer target with clang and runs it, seeded with date
# texts in the ISO form and the forms the reading falls back to.
#   tools/fuzz/fuzz_js_date_parse.sh [SECONDS] [JOBS]
# Crashes are written to build-js-text-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-js-text-fuzz fuzz_js_date_parse
mkdir -p "$build/date-corpus" "$build/date-seeds"
printf '2026-12-16T19:38:07.123Z' > "$build/date-seeds/iso"
printf '+275760-09-13T00:00:00Z' > "$build/date-seeds/extended-year"
printf '2000-02-29T23:59:60+05:30' > "$build/date-seeds/offset"
printf 'Wed Dec 16 2026 19:38:07 GMT+0100' > "$build/date-seeds/text"
printf '12/31/1999 11:59 PM' > "$build/date-seeds/slashes"
fuzz_run fuzz_js_date_parse "$build/date-corpus" "$build/date-seeds" \
    -max_len=256 -timeout=10
