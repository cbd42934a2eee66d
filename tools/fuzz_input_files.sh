#!/bin/sh
# Builds the input files' libFuzzer target (playback frame records and the
# virtual-key block of a game save) with clang and runs it, seeded with the
# recording of a few steps of tools/dataimage's example game made by the runner.
#   tools/fuzz_input_files.sh [SECONDS] [JOBS]
# Crashes are written to build-input-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-input-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_input_files velmor mkdataimage
mkdir -p "$build/corpus" "$build/input-seeds" "$build/recording" "$build/fuzz-artifacts"
(
    cd "$build/recording"
    "$build/tools/dataimage/mkdataimage" "$root/tools/dataimage/example.json" example.win >/dev/null
    SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null XDG_DATA_HOME="$build/recording" \
        "$build/src/app/velmor" -game example.win -frames 3 -virtualclock -record steps.rec >/dev/null 2>&1
    { printf '\000'; cat steps.rec; } > "$build/input-seeds/playback"
)
cd "$build"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1  # undefined behaviour is a finding too
"$build/fuzz/fuzz_input_files" "$build/corpus" "$build/input-seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=16384 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
