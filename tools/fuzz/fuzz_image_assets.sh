#!/bin/sh
# Builds the image assets' libFuzzer target (sprites and backgrounds loaded from
# image data) with clang and runs it, seeded with fuzz_image_seeds' files behind the
# target's two option bytes (frame count, options) and the inputs kept in
# fuzz/corpus/image_assets.
#   tools/fuzz/fuzz_image_assets.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-image-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-image-fuzz fuzz_image_assets fuzz_image_seeds
mkdir -p "$build/asset-corpus" "$build/asset-seeds" "$build/images"
"$build/fuzz/fuzz_image_seeds" "$build/images"
for image in "$build/images"/*; do
    name=$(basename "$image")
    { printf '\001\000'; cat "$image"; } > "$build/asset-seeds/$name-1"
    { printf '\003\005'; cat "$image"; } > "$build/asset-seeds/$name-3"
done
fuzz_run fuzz_image_assets "$build/asset-corpus" "$build/asset-seeds" "$root/fuzz/corpus/image_assets" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560
