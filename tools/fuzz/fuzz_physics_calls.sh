#!/bin/sh
# Builds the physics builtins' libFuzzer target (call sequences in a room with a
# physics world; fuzz/fuzz_physics_calls.cpp describes the bytes) with clang and
# runs it, seeded with the inputs kept in fuzz/corpus/physics_calls and a few call
# sequences.
#   tools/fuzz/fuzz_physics_calls.sh [SECONDS] [JOBS]
# FUZZ_TIMEOUT (seconds, default 10) raises the per-input timeout on a loaded machine.
# The builtins' errors go to standard error, which is closed (the sanitizers' reports
# still come through). Crashes are written to build-physics-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-physics-fuzz fuzz_physics_calls
mkdir -p "$build/physics-corpus" "$build/physics-seeds"
# Calls of the first builtins of the family with small arguments, world steps
# (255) between them, and calls with huge, tiny and not-a-number arguments.
printf '\000\000\003\004\005\377\000\001\001\010\011\377\001\002\004\003\002\001\377\002' > "$build/physics-seeds/first-calls"
printf '\020\001\033\032\031\030\377\000\021\002\035\036\037\377\001\022\003\044\045\046' > "$build/physics-seeds/odd-numbers"
fuzz_run fuzz_physics_calls "$build/physics-corpus" "$build/physics-seeds" "$root/fuzz/corpus/physics_calls" \
    -max_len=4096 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 -close_fd_mask=2
