#!/bin/sh
# Builds a libFuzzer target of the debugger link with clang and runs it:
#   request  the packet dispatcher (random requests)
#   watch    the watch command (random watch records)
# seeded with a packet of every command, or with a few watch records.
#   tools/fuzz/fuzz_debug.sh request|watch [SECONDS] [JOBS]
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
mkdir -p "$build/debug-$which-corpus" "$build/debug-$which-seeds"
seeds=$build/debug-$which-seeds
if [ "$which" = request ]; then
    # A control byte of 3 (the header made valid, its length the packet's), the
    # 12 header bytes it overwrites, the command and a few words of arguments:
    # every command from 1 (frame) to 19 (batch).
    command=1
    while [ "$command" -le 19 ]; do
        { printf '\003'; head -c 12 /dev/zero; printf "\\$(printf '%03o' "$command")\000\000\000";
          printf '\001\000\000\000\000\000\000\000\004\000\000\000abcd'; } > "$seeds/command-$command"
        command=$((command + 1))
    done
else
    # Watch records: a count, then records of a code length, code words and texts.
    printf '\001\000\000\000\010\000\000\000\000\000\000\300\000\000\000\000\001\000\000\000x' > "$seeds/one-record"
    printf '\002\000\000\000\004\000\000\000\000\000\034\300\004\000\000\000\000\000\034\300' > "$seeds/two-records"
fi
fuzz_run fuzz_debug_$which "$build/debug-$which-corpus" "$seeds" \
    -max_len=4096 -timeout=10
