#!/bin/sh
# Builds the image decoders' libFuzzer target with clang and runs it, seeded with
# small PNG, JPEG and GIF files made by the codec libraries and the inputs kept in
# fuzz/corpus/image_decode.
#   tools/fuzz/fuzz_image_decode.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-image-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-1800}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-image-fuzz fuzz_image_decode fuzz_image_seeds
mkdir -p "$build/corpus" "$build/seeds"
"$build/fuzz/fuzz_image_seeds" "$build/seeds"
fuzz_run fuzz_image_decode "$build/corpus" "$build/seeds" "$root/fuzz/corpus/image_decode" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560
