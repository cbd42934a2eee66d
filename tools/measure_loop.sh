#!/usr/bin/env bash
# Measures the interpreter end to end against Lua 5.4: a data image whose room
# creation code runs `i = 0; while (i < 10000000) i = i + 1` with i a local,
# run by `velmor` for one frame, minus the same run of an image whose creation
# code is empty, against lua5.4 running the same loop (timed by os.clock inside
# Lua, so its start-up is not counted). The loop is written twice: reading the
# counter through push.l and through the general push with the local selector.
# velmor runs without audio (its start-up is most of an empty run's time and
# of its spread). Times are CPU times (user + system). The runs go in rounds
# (RUNS rounds, default 11), each running every image and Lua once, so a burst
# of load on the machine falls on all of them alike: the loop's time is the
# median over the rounds of a round's run minus the same round's empty run,
# Lua's the median of its runs (the least times are printed for information).
# Target: at most 1.5.
# On a shared machine the start-up of an empty run swings by more than the loop
# takes, so the times need many rounds and still move; MEASURE=instructions
# counts instructions instead (one run each under callgrind, which repeat to a
# few in a million): velmor's run of each image minus its empty run, against
# lua5.4 running the loop minus lua5.4 running nothing.
# Usage: [MEASURE=instructions] tools/measure_loop.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-11}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qasm mkdataimage velmor >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

loop_source() {  # $1: how the counter is read
    cat <<EOF
    push.i 0
    pop.v.i local.v0
loop:
    $1
    push.i 10000000
    set.i.v lt
    bf done
    $1
    push.i.e 1
    add.i.v
    pop.v.v local.v0
    b loop
done:
    exit
EOF
}

# Assembles $1.qasm and wraps it as the creation code of the one room of $1.win.
make_image() {
    "$build/tools/qasm/qasm" "$work/$1.qasm" -o "$work/$1.bin"
    local words
    words=$(od -An -tu4 -v "$work/$1.bin" | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
    cat >"$work/$1.json" <<EOF
{"header": {"version": 15, "project": "Loop", "display": "Loop", "gameId": 1, "width": 320, "height": 240,
            "roomOrder": [0]},
 "code": [{"name": "gml_RoomCC_rm_loop_Create", "words": [$words], "locals": 1}],
 "variableCounts": [0, 0, 1],
 "localTables": [{"code": "gml_RoomCC_rm_loop_Create", "names": ["i"]}],
 "rooms": [{"name": "rm_loop", "caption": "Loop", "width": 320, "height": 240, "speed": 60, "creationCode": 0}]}
EOF
    "$build/tools/dataimage/mkdataimage" "$work/$1.json" "$work/$1.win" >/dev/null
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { sort -g | head -n 1; }

# CPU seconds of one frame of the image $1, appended to $work/$1.times.
velmor_cpu() {
    local times
    TIMEFORMAT='%U %S'
    times=$( { time "$build/src/app/velmor" -game "$work/$1.win" -frames 1 -virtualclock -noaudio >/dev/null 2>&1; } 2>&1 )
    awk '{ print $1 + $2 }' <<<"$times" >>"$work/$1.times"
}

loop_source "push.l.v v0" >"$work/dedicated.qasm"
loop_source "push.v local.v0" >"$work/general.qasm"
printf 'exit\n' >"$work/empty.qasm"
for image in dedicated general empty; do make_image "$image"; done

# Instructions of one run of the command ("I refs" of callgrind).
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/ refs:/ { gsub(",", "", $NF); print $NF }'
}

if [[ ${MEASURE:-time} == instructions ]]; then
    velmor=("$build/src/app/velmor" -frames 1 -virtualclock -noaudio -game)
    loop='local i = 0 while i < 10000000 do i = i + 1 end'
    empty=$(instructions "${velmor[@]}" "$work/empty.win")
    lua=$(($(instructions lua5.4 -e "$loop") - $(instructions lua5.4 -e '')))
    awk -v l="$lua" 'BEGIN { printf "lua5.4: %d instructions for the loop (%.1f per iteration)\n", l, l / 10000000 }'
    for image in dedicated general; do
        ours=$(($(instructions "${velmor[@]}" "$work/$image.win") - empty))
        awk -v name="$image" -v n="$ours" -v l="$lua" 'BEGIN {
            printf "velmor, counter read by the %s push: %d instructions over the empty run (%.1f per iteration); ratio to lua5.4 = %.3f\n",
                   name, n, n / 10000000, n / l }'
    done
    exit 0
fi

for ((i = 0; i < runs; ++i)); do
    for image in empty dedicated general; do velmor_cpu "$image"; done
    lua5.4 -e 'local t = os.clock() local i = 0 while i < 10000000 do i = i + 1 end io.write(string.format("%.6f\n", os.clock() - t))' \
        >>"$work/lua.times"
done

lua=$(median <"$work/lua.times")
printf 'lua5.4: %.3f s (least %.3f s); velmor with an empty creation code: %.3f s (least %.3f s); %d rounds\n' \
    "$lua" "$(least <"$work/lua.times")" "$(median <"$work/empty.times")" "$(least <"$work/empty.times")" "$runs"
for image in dedicated general; do
    # The loop's time in each round: that round's run minus its empty run.
    loop=$(paste "$work/$image.times" "$work/empty.times" | awk '{ print $1 - $2 }' | median)
    awk -v name="$image" -v t="$loop" -v l="$lua" 'BEGIN {
        printf "velmor, counter read by the %s push: %.3f s over the empty run; ratio to lua5.4 = %.2f (target <= 1.5)\n",
               name, t, t / l }'
done
