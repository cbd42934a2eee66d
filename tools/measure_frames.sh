#!/usr/bin/env bash
# Measures frame pacing at room speed 60 on the real clock:
#  1. bench_frame_pacing: 600 frames of the runner's loop beside a plain
#     absolute-deadline sleeper: mean frame period against 1/60 s, the worst step
#     past its slot, CPU time per frame;
#  2. the whole program: `velmor` runs an empty game for 600 frames with its window
#     on SDL's offscreen driver; wall time per frame and the process's CPU time per
#     frame.
# Usage: tools/measure_frames.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_frame_pacing velmor mkdataimage >/dev/null

"$build/bench/bench_frame_pacing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo '{"header": {"project": "Empty", "display": "Empty", "width": 320, "height": 240}}' >"$work/empty.json"
"$build/tools/dataimage/mkdataimage" "$work/empty.json" "$work/empty.win"

frames=600
TIMEFORMAT='%R %U %S'
times=$( { time "$build/src/app/velmor" -game "$work/empty.win" -frames "$frames" >/dev/null; } 2>&1 )
read -r real user sys <<<"$times"
awk -v r="$real" -v u="$user" -v s="$sys" -v n="$frames" 'BEGIN {
    printf "velmor: %d frames in %.3f s: %.1f us per frame (1/60 s = 16666.7 us), CPU %.0f us per frame\n",
           n, r, r * 1e6 / n, (u + s) * 1e6 / n }'
