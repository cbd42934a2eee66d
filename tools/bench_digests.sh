#!/usr/bin/env bash
# MD5 and SHA-1 throughput of the runtime's digests beside md5sum and sha1sum,
# all over the same 256 MiB file (held in the page cache), and a check that the
# four digests agree.
# Usage: tools/bench_digests.sh [build folder with bench/bench_buffers]
set -euo pipefail

build=${1:-build}
bench="$build/bench/bench_buffers"
if [[ ! -x "$bench" ]]; then
    echo "no $bench: build the bench_buffers target first" >&2
    exit 1
fi

data=$(mktemp)
trap 'rm -f "$data"' EXIT
head -c $((256 << 20)) /dev/urandom >"$data"
cat "$data" >/dev/null
megabytes=$(awk 'BEGIN { printf "%.3f", 256 * 1048576 / 1e6 }')

# Best of three runs of a tool, in MB/s; the digest it printed goes to $2.
tool_rate() {
    local tool=$1 best=0 digest=""
    for _ in 1 2 3; do
        local start end seconds rate
        start=$(date +%s.%N)
        digest=$("$tool" "$data" | cut -d' ' -f1)
        end=$(date +%s.%N)
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        rate=$(awk -v m="$megabytes" -v s="$seconds" 'BEGIN { printf "%.0f", m / s }')
        ((rate > best)) && best=$rate
    done
    printf '%s %s\n' "$best" "$digest"
}

read -r md5sum_rate md5sum_digest < <(tool_rate md5sum)
read -r sha1sum_rate sha1sum_digest < <(tool_rate sha1sum)

report=$(VELMOR_DIGEST_FILE="$data" "$bench" --benchmark_filter='md5|sha1' 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g')
ours_md5=$(awk '/^throughput md5/ { print $3 }' <<<"$report")
ours_sha1=$(awk '/^throughput sha1/ { print $3 }' <<<"$report")
digest_md5=$(awk '/^digest md5:/ { print $3 }' <<<"$report")
digest_sha1=$(awk '/^digest sha1:/ { print $3 }' <<<"$report")

printf '%-6s %12s %12s\n' "" "velmor" "coreutils"
printf '%-6s %9s MB/s %7s MB/s\n' "MD5" "$ours_md5" "$md5sum_rate"
printf '%-6s %9s MB/s %7s MB/s\n' "SHA-1" "$ours_sha1" "$sha1sum_rate"
status=0
[[ "$digest_md5" == "$md5sum_digest" ]] || { echo "MD5 digests differ: $digest_md5 / $md5sum_digest"; status=1; }
[[ "$digest_sha1" == "$sha1sum_digest" ]] || { echo "SHA-1 digests differ: $digest_sha1 / $sha1sum_digest"; status=1; }
((status == 0)) && echo "digests agree with md5sum and sha1sum"
exit $status
