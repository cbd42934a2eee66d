#!/bin/sh
# Builds the INI reader's libFuzzer target with clang and runs it, seeded with a few
# INI texts (sections, keys, quoted values, comments, damaged lines).
#   tools/fuzz_ini_file.sh [SECONDS] [JOBS]
# Crashes are written to build-ini-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-ini-fuzz
cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
ninja -C "$build" -j4 fuzz_ini_file
mkdir -p "$build/ini-corpus" "$build/ini-seeds" "$build/fuzz-artifacts"
printf '[game]\r\nname=Quasivex\r\nlevel=3\r\n\r\n[ship]\r\nspeed = "8.000000"\r\n' > "$build/ini-seeds/plain"
printf '; comment\n[a]\nk=v ; trailing\n[b]\n=empty key\nno equals\n[unclosed\nk2="quoted\n' > "$build/ini-seeds/damaged"
cd "$build"  # the workers' fuzz-N.log files go here
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/fuzz/fuzz_ini_file" "$build/ini-corpus" "$build/ini-seeds" \
    -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=8192 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/"
