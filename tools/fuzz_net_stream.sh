#!/bin/sh
# Builds the libFuzzer target of the network's packet readers (byte streams cut
# into arrivals, into a client socket and a server's connection) with clang and
# runs it, seeded with a framed packet, a debugger header and a handshake answer.
#   tools/fuzz_net_stream.sh [SECONDS] [JOBS]
# Crashes are written to build-net-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-net-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_net_stream
mkdir -p "$build/net-corpus" "$build/net-seeds" "$build/fuzz-artifacts"
printf '\000\007\336\300\255\336\014\000\000\000\003\000\000\000abc' > "$build/net-seeds/packet"
printf '\002\005\336\300\021\276\054\000\000\000\024\000\000\000\001\000\000\000\000\000\000\000' > "$build/net-seeds/debugger"
printf '\001\020QMLVw\032^\015\020\000\000\000\000\000\000\000' > "$build/net-seeds/answer"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_net_stream" "$build/net-corpus" "$build/net-seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=8192 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$build/fuzz-artifacts/"
