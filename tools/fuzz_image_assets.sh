#!/bin/sh
# Builds the image assets' libFuzzer target (sprites and backgrounds loaded from
# image data) with clang and runs it, seeded with fuzz_image_seeds' files behind the
# target's two option bytes (frame count, options) and the inputs kept in
# fuzz/corpus/image_assets.
#   tools/fuzz_image_assets.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-image-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-image-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j3 fuzz_image_assets fuzz_image_seeds
mkdir -p "$build/asset-corpus" "$build/asset-seeds" "$build/images" "$build/fuzz-artifacts"
"$build/fuzz/fuzz_image_seeds" "$build/images"
for image in "$build/images"/*; do
    name=$(basename "$image")
    { printf '\001\000'; cat "$image"; } > "$build/asset-seeds/$name-1"
    { printf '\003\005'; cat "$image"; } > "$build/asset-seeds/$name-3"
done
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_image_assets" "$build/asset-corpus" "$build/asset-seeds" "$root/fuzz/corpus/image_assets" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 \
    -artifact_prefix="$build/fuzz-artifacts/"
