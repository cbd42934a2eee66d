#!/bin/sh
# Builds the input files' libFuzzer target (playback frame records and the
# virtual-key block of a game save) with clang and runs it, seeded with the
# recording of a few steps of tools/dataimage's example game made by the runner.
#   tools/fuzz/fuzz_input_files.sh [SECONDS] [JOBS]
# Crashes are written to build-input-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-input-fuzz fuzz_input_files velmor mkdataimage
mkdir -p "$build/corpus" "$build/input-seeds" "$build/recording"
(
    cd "$build/recording"
    "$build/tools/dataimage/mkdataimage" "$root/tools/dataimage/example.json" example.win >/dev/null
    SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null XDG_DATA_HOME="$build/recording" \
        "$build/src/app/velmor" -game example.win -frames 3 -virtualclock -record steps.rec >/dev/null 2>&1
    { printf '\000'; cat steps.rec; } > "$build/input-seeds/playback"
)
fuzz_run fuzz_input_files "$build/corpus" "$build/input-seeds" \
    -max_len=16384 -timeout=10
