#!/usr/bin/env bash
# Runs a benchmark program several times and prints, for each of its ratio lines,
# the range over the runs of the ratio of the medians and of the ratio of the
# least times. One run on the shared machine says little; the ranges of a few
# say how far a figure can be trusted.
#
#   tools/bench_ratios.sh [-b BUILD_DIR] PROGRAM [RUNS] [-- BENCHMARK_ARGS...]
#
# RUNS defaults to 3. PIN=CPU runs the program (and the interpreters it starts)
# on that one processor with taskset, so it does not wander between processors
# mid-case; worth it only on a processor nothing else is pinned to. The output of
# each run is kept in bench-ratios-PROGRAM-N.txt in the build directory.
# Example:
#   PIN=5 tools/bench_ratios.sh bench_vm 3 -- --benchmark_filter='fib27'
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/bench_common.sh  # takes "-b BUILD_DIR" off the arguments into $build
if (($# < 1)); then
    bench_usage
fi
program=$1
shift
runs=3
if (($# > 0)) && [[ $1 != -- ]]; then
    runs=$1
    shift
fi
[[ ${1:-} == -- ]] && shift

bench_build "$build" "$program"

pin=()
[[ -n ${PIN:-} ]] && pin=(taskset -c "$PIN")

for ((run = 1; run <= runs; ++run)); do
    out=$build/bench-ratios-$program-$run.txt
    "${pin[@]}" "$build/bench/$program" "$@" >"$out"
    echo "run $run of $runs: $out" >&2
done

# A ratio line: "ratio PAIR = R NOTE; least L (cv ...)"; the pair's name is the
# text before " = ".
for ((run = 1; run <= runs; ++run)); do
    sed 's/\x1b\[[0-9;]*m//g' "$build/bench-ratios-$program-$run.txt" | grep '^ratio ' || true
done | awk '{
    pair = substr($0, 7, index($0, " = ") - 7)
    rest = substr($0, index($0, " = ") + 3)
    r = rest + 0
    least = -1
    if ((i = index(rest, "; least ")) > 0) least = substr(rest, i + 8) + 0
    note = rest
    sub(/^[0-9.]+ ?/, "", note)
    sub(/;.*/, "", note)
    if (!(pair in count)) { order[++pairs] = pair; notes[pair] = note; lo[pair] = hi[pair] = r; llo[pair] = lhi[pair] = least }
    count[pair]++
    if (r < lo[pair]) lo[pair] = r
    if (r > hi[pair]) hi[pair] = r
    if (least < llo[pair]) llo[pair] = least
    if (least > lhi[pair]) lhi[pair] = least
} END {
    for (k = 1; k <= pairs; ++k) {
        p = order[k]
        printf "%s: median ratio %.3f .. %.3f", p, lo[p], hi[p]
        if (llo[p] >= 0) printf ", least-time ratio %.3f .. %.3f", llo[p], lhi[p]
        printf " over %d runs%s%s\n", count[p], notes[p] == "" ? "" : " ", notes[p]
    }
}'
