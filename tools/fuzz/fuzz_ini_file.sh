#!/bin/sh
# Builds the INI reader's libFuzzer target with clang and runs it, seeded with a few
# INI texts (sections, keys, quoted values, comments, damaged lines).
#   tools/fuzz/fuzz_ini_file.sh [SECONDS] [JOBS]
# Crashes are written to build-ini-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-ini-fuzz fuzz_ini_file
mkdir -p "$build/ini-corpus" "$build/ini-seeds"
printf '[game]\r\nname=Quasivex\r\nlevel=3\r\n\r\n[ship]\r\nspeed = "8.000000"\r\n' > "$build/ini-seeds/plain"
printf '; comment\n[a]\nk=v ; trailing\n[b]\n=empty key\nno equals\n[unclosed\nk2="quoted\n' > "$build/ini-seeds/damaged"
fuzz_run fuzz_ini_file "$build/ini-corpus" "$build/ini-seeds" \
    -max_len=8192 -timeout=10
