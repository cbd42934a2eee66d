#!/bin/sh
# Builds the libFuzzer target of the texts that arrive from outside for HTTP and the
# OS queries (reply headers, request verbs and header lines, locale names, kernel
# releases, driver texts) with clang and runs it, seeded with a few such texts.
#   tools/fuzz/fuzz_http_texts.sh [SECONDS] [JOBS]
# Crashes are written to build-http-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-http-fuzz fuzz_http_texts
mkdir -p "$build/http-corpus" "$build/http-seeds"
printf 'Content-Type: text/plain\r\nContent-Length: 12\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n' > "$build/http-seeds/reply"
printf 'POST\nX-Game: quasivex\r\nAccept: */*' > "$build/http-seeds/request"
printf 'en_GB.UTF-8' > "$build/http-seeds/locale"
printf '6.1.0-18-amd64' > "$build/http-seeds/kernel"
fuzz_run fuzz_http_texts "$build/http-corpus" "$build/http-seeds" \
    -max_len=4096 -timeout=10
