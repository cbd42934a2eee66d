#!/bin/sh
# Builds a libFuzzer target of the debugger link with clang and runs it:
#   request  the packet dispatcher (random requests)
#   watch    the watch command (random watch records)
#   tools/fuzz_debug.sh request|watch [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
case "${1:-}" in
    request | watch) which=$1 ;;
    *) echo "usage: $0 request|watch [SECONDS] [JOBS]" >&2; exit 2 ;;
esac
seconds=${2:-600}
jobs=${3:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-net-fuzz "fuzz_debug_$which"
mkdir -p "$build/debug-$which-corpus"
fuzz_run fuzz_debug_$which "$build/debug-$which-corpus" \
    -max_len=4096 -timeout=10
