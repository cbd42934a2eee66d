#!/bin/sh
# Builds the container text-form readers' libFuzzer target with clang and runs it,
# seeded with the records of a few containers (the first input byte chooses the
# reader: bits 0-2 list, stack, queue, priority, grid, map, zlib block, map; bit 3
# the legacy records; bit 4 the text as it is instead of the record in hex).
#   tools/fuzz/fuzz_ds_text_forms.sh [SECONDS] [JOBS]
# Crashes are written to build-ds-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-ds-fuzz fuzz_ds_text_forms
mkdir -p "$build/ds-corpus" "$build/ds-seeds"
# seed NAME MODE HEX: the mode byte, then the bytes of the hex record.
byte() { printf "\\$(printf '%03o' "$1")"; }
seed() {
    {
        byte "$2"
        hex=$3
        while [ -n "$hex" ]; do
            rest=${hex#??}
            byte "0x${hex%"$rest"}"
            hex=$rest
        done
    } > "$build/ds-seeds/$1"
}
seed list 0 2D0100000200000000000000000000000000F03F010000000100000061
seed list-array 0 2D01000001000000020000000100000002000000000000000000000000F03F010000000100000062
seed list-legacy 8 2D01000001000000010000000000000000000000010000007800
seed stack 1 650000000200000000000000000000000000F03F0A000000
seed queue 2 C900000002000000010000000300000000000000000000000000F03F050000000D000000
seed priority 3 F50100000200000000000000000000000000F03F00000000000000000000004001000000010000006101000000010000006200
seed grid 4 59020000020000000100000000000000000000000000084000000000000000000000E0BF
printf '\025%s' '1:61:3FF0,2:40:6869,0::,3:6869:' > "$build/ds-seeds/map"
printf '\006\015\000\000\000\170\234\313\110\315\311\311\007\000\006\054\002\025' > "$build/ds-seeds/zlib"
fuzz_run fuzz_ds_text_forms "$build/ds-corpus" "$build/ds-seeds" \
    -max_len=8192 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
