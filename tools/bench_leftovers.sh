#!/usr/bin/env bash
# Runs bench_game_frame with an empty shader-probe cache (a new XDG_CACHE_HOME) and
# counts what it leaves behind: the machine's X servers before and after, and every
# process that still carries this run's mark in its environment (the benchmark's
# X server, its sides, their shader-probe children). Each row's capture line must
# say that the runner's screen shader compiled. Leftovers are reported, then ended.
# Exit status: 0 when nothing was left and every shader compiled, 1 otherwise, 2
# without the benchmark.
#   tools/bench_leftovers.sh BUILD_DIR [benchmark arguments...]
# VELMOR_BENCH_REPETITIONS is 1 unless set.
set -u
build=${1:?usage: tools/bench_leftovers.sh BUILD_DIR [benchmark arguments...]}
shift
bench="$build/bench/bench_game_frame"
if [ ! -x "$bench" ]; then
    echo "bench_leftovers: no $bench" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/velmor_bench_leftovers_XXXXXX")
mark="VELMOR_LEFTOVER_MARK=$$-$RANDOM$RANDOM"

# The processes whose environment holds the mark (only the user's own can be read).
marked() {
    grep -lsxzF "$mark" /proc/[0-9]*/environ | sed -e 's|^/proc/||' -e 's|/environ$||'
}

servers_before=$(pgrep -c -x Xvfb)
env "$mark" XDG_CACHE_HOME="$work/cache" VELMOR_BENCH_REPETITIONS="${VELMOR_BENCH_REPETITIONS:-1}" \
    "$bench" "$@" 2>&1 | tee "$work/bench.log"
status=${PIPESTATUS[0]}
# What ends with the benchmark (its server's parent-death signal) gets a bounded while to go.
for _ in $(seq 1 200); do
    [ -z "$(marked)" ] && break
    sleep 0.05
done
left=$(marked | tr '\n' ' ')
servers_after=$(pgrep -c -x Xvfb)
echo "bench_leftovers: benchmark status $status; X servers on the machine before $servers_before, after $servers_after;" \
    "processes of this run left: ${left:-none}"
result=0
if [ -n "$left" ]; then
    ps -o pid,ppid,pgid,etime,args -p "${left// /,}" 2>/dev/null | sed 's/^/bench_leftovers:   /'
    for p in $left; do kill -KILL "$p" 2>/dev/null; done
    result=1
fi
if grep -q "the screen shader NOT compiled" "$work/bench.log" || ! grep -q "the screen shader compiled" "$work/bench.log"; then
    echo "bench_leftovers: the runner's screen shader did not compile in every row"
    result=1
fi
rm -rf "$work"
exit $result
