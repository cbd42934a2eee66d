#!/bin/sh
# Builds the libFuzzer target of the reliable UDP layer's check of received
# datagrams with clang and runs it, seeded with a short exchange.
#   tools/fuzz/fuzz_rely.sh [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-net-fuzz fuzz_rely
mkdir -p "$build/rely-corpus" "$build/rely-seeds"
# Datagrams behind their control byte (11: a valid check value, from 127.0.0.1,
# the update after it) and length: data numbered 1 and 2, then acknowledgements of
# both in a datagram numbered 3, and a raw one.
{ printf '\013\014\000\000\000\000\001\000\000\000\001\000\000\000'
  printf '\013\014\000\000\000\000\001\000\000\000\002\000\000\000'
  printf '\013\024\000\000\000\000\002\000\000\000\003\000\000\000\001\000\000\000\002\000\000\000'
  printf '\013\012\000\000\000\000\000\000\000\000hi'; } > "$build/rely-seeds/data-and-acks"
fuzz_run fuzz_rely "$build/rely-corpus" "$build/rely-seeds" \
    -max_len=4096 -timeout=10
