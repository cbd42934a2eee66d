#!/bin/sh
# Builds the zip_unzip libFuzzer target (archives unpacked into a scratch folder)
# with clang and runs it, seeded with archives made by libzip, some with recorded
# sizes or CRCs that lie.
#   tools/fuzz_zip_extract.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# Crashes are written to build-fuzz/zip-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_zip_extract fuzz_zip_seeds
mkdir -p "$build/zip-corpus" "$build/zip-seeds" "$build/zip-artifacts"
"$build/fuzz/fuzz_zip_seeds" "$build/zip-seeds"
cd "$build"  # the workers' fuzz-N.log files go here
"$build/fuzz/fuzz_zip_extract" "$build/zip-corpus" "$build/zip-seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=1024 \
    -artifact_prefix="$build/zip-artifacts/"
