#!/usr/bin/env bash
# Counts the instructions a benchmark case runs per iteration, under callgrind.
# On the shared machine wall time swings too far to follow a change of a few
# percent; instruction counts move by a few in a million from run to run.
#
#   tools/bench_instructions.sh [-b BUILD_DIR] PROGRAM CASE[:N] [CASE[:N]]
#
# PROGRAM is one of the programs of bench/ (bench_vm, bench_step,
# bench_ds_builtins, ...), CASE the name of one of its cases as its table prints
# it, without "/repeats:5" (fib27/velmor, fib27/lua). What is counted is what the
# case times:
#  - a case running in the program: the instructions run while its timer runs,
#    from the start of its timed loop to its end less any stretch the case pauses
#    the timer for (Google Benchmark's own reading of the clocks adds a few hundred
#    instructions per run), divided by the run's iterations; a case timed by hand
#    pauses the timer around its untimed preparation only here (bench::Untimed,
#    told by VELMOR_BENCH_COUNTING);
#  - a case running another program (the Lua and LuaJIT anchors, which time
#    themselves with os.clock): that program's instructions between its first two
#    calls of clock(), per run of it (child processes are traced for this).
# Each case runs VELMOR_BENCH_REPETITIONS repetitions (default 2) of as few
# iterations as Google Benchmark allows; the least count is printed, with the
# range over the runs (the first run also warms up: lists grow, memory is first
# touched).
# CASE:N divides the case's count by N: for an anchor whose timed part holds N
# iterations (step/lua and step/luajit time 200 steps and print the time of one,
# so step/lua:200), or to print per item (loop-int32/velmor:10000000).
# With two cases, the ratio first / second closes the output. The cases run side
# by side under callgrind (two processes).
# Examples:
#   tools/bench_instructions.sh bench_vm loop-int32/velmor:10000000 loop/lua:10000000
#   tools/bench_instructions.sh bench_vm fib27/velmor fib27/lua
#   tools/bench_instructions.sh bench_step step/room step/lua:200
#   tools/bench_instructions.sh bench_ds_builtins ds_list_add/builtin ds_list_add/vector
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/bench_common.sh  # takes "-b BUILD_DIR" off the arguments into $build
if (($# < 2 || $# > 3)); then
    bench_usage
fi
program=$1
shift

bench_build "$build" "$program"
binary=$build/bench/$program

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs case $1 (index $2) under callgrind, a dump of the counts at every start and
# stop of a timer and at every call of clock(); leaves the dumps in $work/$2/.
record() {
    local name=$1 dir=$work/$2 filter
    mkdir -p "$dir"
    filter=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$name")
    if ! VELMOR_BENCH_COUNTING=1 VELMOR_BENCH_REPETITIONS=${VELMOR_BENCH_REPETITIONS:-2} \
        valgrind --tool=callgrind --trace-children=yes --smc-check=all-non-file \
            --callgrind-out-file="$dir/cg.%p" \
            --dump-before='benchmark::State::StartKeepRunning()' \
            --dump-before='benchmark::State::ResumeTiming()' \
            --dump-before='benchmark::State::PauseTiming()' \
            --dump-before='benchmark::State::FinishKeepRunning()' \
            --dump-before=clock \
            "$binary" --benchmark_filter="^$filter(/|\$)" --benchmark_min_time=0.000000001 \
            --benchmark_enable_random_interleaving=false \
            --benchmark_out="$dir/runs.json" --benchmark_out_format=json >"$dir/out" 2>"$dir/log"; then
        echo "$program did not run $name under callgrind:" >&2
        grep -v '^==' "$dir/out" "$dir/log" | tail -n 5 >&2
        return 1
    fi
    if ! grep -qs '"run_type": "iteration"' "$dir/runs.json"; then
        echo "$program has no case $name" >&2
        return 1
    fi
}

# Prints one count per run of case $1's timed part, in the order run.
counts() {
    local dir=$work/$1 file
    # One line per dump: pid, part, trigger, instructions.
    for file in "$dir"/cg.*; do
        awk '/^pid:/ { pid = $2 } /^part:/ { part = $2 }
             /^desc: Trigger:/ { sub(/^desc: Trigger: /, ""); trigger = $0 }
             /^totals:/ { total = $2 }
             /^cmd:/ && index($0, binary) == 0 { child = 1 }
             END { printf "%s %s %s %s\t%s\n", pid, part, total, child ? "child" : "main", trigger }' \
            binary="$binary" "$file"
    done | sort -k1,1n -k2,2n >"$dir/dumps"
    # Another program's timed part: from its first call of clock() to its second.
    awk '$4 == "child" {
        if ($1 != pid) { pid = $1; clocks = 0; sum = 0 }
        if (clocks == 1) sum += $3
        if ($0 ~ /--dump-before=clock$/ && ++clocks == 2) print "child", sum
    }' "$dir/dumps" >"$dir/runs"
    if [[ -s $dir/runs ]]; then
        cat "$dir/runs"
        return
    fi
    # In the program: the stretches while the timer runs, summed per run, each run
    # divided by its iterations (from the repetitions written to runs.json; runs
    # beyond them come first, while Google Benchmark settles the iteration count).
    awk '$4 == "main" {
        if (timing) sum += $3
        if ($0 ~ /ResumeTiming\(\)$/) timing = 1
        if ($0 ~ /PauseTiming\(\)$/) timing = 0
        if ($0 ~ /FinishKeepRunning\(\)$/) { timing = 0; print sum; sum = 0 }
    }' "$dir/dumps" >"$dir/timed"
    awk '/"run_type": "iteration"/ { on = 1 } on && /"iterations":/ { gsub(/[^0-9]/, ""); print; on = 0 }' \
        "$dir/runs.json" >"$dir/iterations"
    local skip
    skip=$(($(wc -l <"$dir/timed") - $(wc -l <"$dir/iterations")))
    if ((skip < 0)); then
        echo "$program: fewer timed runs than repetitions for case $1" >&2
        return 1
    fi
    tail -n +$((skip + 1)) "$dir/timed" | paste - "$dir/iterations" | awk '{ printf "run %.3f\n", $1 / $2 }'
}

names=()
divisors=()
for arg in "$@"; do
    if [[ $arg =~ ^(.*):([0-9]+)$ ]]; then
        names+=("${BASH_REMATCH[1]}")
        divisors+=("${BASH_REMATCH[2]}")
    else
        names+=("$arg")
        divisors+=(1)
    fi
done

pids=()
for i in "${!names[@]}"; do
    record "${names[$i]}" "$i" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

figures=()
for i in "${!names[@]}"; do
    counts "$i" >"$work/$i.counts"
    if [[ ! -s $work/$i.counts ]]; then
        echo "$program: no timed part found for ${names[$i]}" >&2
        exit 1
    fi
    read -r figure line < <(awk -v n="${divisors[$i]}" -v name="${names[$i]}" '
        { v = $2 / n; if (NR == 1 || v < least) least = v; if (NR == 1 || v > most) most = v
          where = ($1 == "child") ? "another program, between its clock() calls" : "timed loop" }
        END { per = (n == 1) ? "per iteration" : "per iteration / " n
              printf "%.3f %s: %.1f instructions %s (%s; %d runs, range %.1f .. %.1f)\n",
                     least, name, least, per, where, NR, least, most }' "$work/$i.counts")
    figures+=("$figure")
    echo "$line"
done
if ((${#names[@]} == 2)); then
    awk -v a="${figures[0]}" -v b="${figures[1]}" -v na="${names[0]}" -v nb="${names[1]}" \
        'BEGIN { printf "instructions %s / %s = %.3f\n", na, nb, (b > 0) ? a / b : 0 }'
fi
