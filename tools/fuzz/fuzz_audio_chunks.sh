#!/bin/sh
# Builds the SOND/AUDO readers' libFuzzer target with clang and runs it, seeded with
# an image of a WAV and an Ogg sound (the Ogg made by tools/oggtone).
#   tools/fuzz/fuzz_audio_chunks.sh [SECONDS] [JOBS]
# Crashes are written to build-audio-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-audio-fuzz fuzz_audio_chunks fuzz_audio_seeds oggtone
mkdir -p "$build/corpus" "$build/seeds"
"$build/tools/oggtone/oggtone" "$build/seeds/tone.ogg" 2205 1 22050 440
"$build/fuzz/fuzz_audio_seeds" "$build/seeds" "$build/seeds/tone.ogg"
rm "$build/seeds/tone.ogg"
fuzz_run fuzz_audio_chunks "$build/corpus" "$build/seeds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2560
