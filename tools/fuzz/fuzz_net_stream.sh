#!/bin/sh
# Builds the libFuzzer target of the network's packet readers (byte streams cut
# into arrivals, into a client socket and a server's connection) with clang and
# runs it, seeded with a framed packet, a debugger header and a handshake answer.
#   tools/fuzz/fuzz_net_stream.sh [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-net-fuzz fuzz_net_stream
mkdir -p "$build/net-corpus" "$build/net-seeds"
printf '\000\007\336\300\255\336\014\000\000\000\003\000\000\000abc' > "$build/net-seeds/packet"
printf '\002\005\336\300\021\276\054\000\000\000\024\000\000\000\001\000\000\000\000\000\000\000' > "$build/net-seeds/debugger"
printf '\001\020QMLVw\032^\015\020\000\000\000\000\000\000\000' > "$build/net-seeds/answer"
fuzz_run fuzz_net_stream "$build/net-corpus" "$build/net-seeds" \
    -max_len=8192 -timeout=10 -rss_limit_mb=4096
