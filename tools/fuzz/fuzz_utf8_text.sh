#!/bin/sh
# Builds the UTF-8 text libFuzzer target (the cursor, the UTF-16 copy and back,
# code-unit access, the separator match) with clang and runs it, seeded with a
# few texts (well-formed and not).
#   tools/fuzz/fuzz_utf8_text.sh [SECONDS] [JOBS]
# Crashes are written to build-utf8-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-utf8-fuzz fuzz_utf8_text
mkdir -p "$build/corpus" "$build/seeds"
printf 'plain ASCII, with a comma' > "$build/seeds/ascii"
printf 'caf\303\251 \342\202\254 \360\237\230\200 \344\270\255' > "$build/seeds/two-to-four-bytes"
printf 'bad \300\257 \355\240\200 \370\210\200\200\200 \377 end' > "$build/seeds/ill-formed"
printf '\342\202\254,\342\202\254,,x' > "$build/seeds/separators"
fuzz_run fuzz_utf8_text "$build/corpus" "$build/seeds" \
    -max_len=4096 -timeout=10
