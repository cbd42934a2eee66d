#!/bin/sh
# Builds the libFuzzer target of the reliable UDP layer's check of received
# datagrams with clang and runs it.
#   tools/fuzz_rely.sh [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-net-fuzz fuzz_rely
mkdir -p "$build/rely-corpus"
fuzz_run fuzz_rely "$build/rely-corpus" \
    -max_len=4096 -timeout=10
