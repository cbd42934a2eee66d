#!/bin/sh
# Builds the zip_unzip libFuzzer target (archives unpacked into a scratch folder)
# with clang and runs it, seeded with archives made by libzip, some with recorded
# sizes or CRCs that lie.
#   tools/fuzz/fuzz_zip_extract.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-zip-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-zip-fuzz fuzz_zip_extract fuzz_zip_seeds
mkdir -p "$build/zip-corpus" "$build/zip-seeds"
"$build/fuzz/fuzz_zip_seeds" "$build/zip-seeds"
fuzz_run fuzz_zip_extract "$build/zip-corpus" "$build/zip-seeds" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=1024
