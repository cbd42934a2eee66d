#!/bin/sh
# Builds the image decoders' libFuzzer target with clang and runs it, seeded with
# small PNG, JPEG and GIF files made by the codec libraries and the inputs kept in
# fuzz/corpus/image_decode.
#   tools/fuzz_image_decode.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-image-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-1800}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-image-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j3 fuzz_image_decode fuzz_image_seeds
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
"$build/fuzz/fuzz_image_seeds" "$build/seeds"
cd "$build"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_image_decode" "$build/corpus" "$build/seeds" "$root/fuzz/corpus/image_decode" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 \
    -artifact_prefix="$build/fuzz-artifacts/"
