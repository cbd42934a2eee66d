#!/bin/sh
# Builds the SOND/AUDO readers' libFuzzer target with clang and runs it, seeded with
# an image of a WAV and an Ogg sound (the Ogg made by tools/oggtone).
#   tools/fuzz_audio_chunks.sh [SECONDS] [JOBS]
# Crashes are written to build-audio-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-audio-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j3 fuzz_audio_chunks fuzz_audio_seeds oggtone
mkdir -p "$build/corpus" "$build/seeds" "$build/fuzz-artifacts"
"$build/tools/oggtone/oggtone" "$build/seeds/tone.ogg" 2205 1 22050 440
"$build/fuzz/fuzz_audio_seeds" "$build/seeds" "$build/seeds/tone.ogg"
rm "$build/seeds/tone.ogg"
cd "$build"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1  # undefined behaviour is a finding too
"$build/fuzz/fuzz_audio_chunks" "$build/corpus" "$build/seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout=10 -rss_limit_mb=2560 \
    -artifact_prefix="$build/fuzz-artifacts/"
