#!/bin/sh
# Plays a scenario with quasivex_test to its end. With "late FRAME" the game's
# screen shader gets its probe's verdict only once the game runs: the probe's child
# is stopped as soon as it is started, and let go once the game has said the shader
# is not ready and has saved the frame FRAME (a file of SAVEDIR); with "plain" the
# probe runs as it would. Runs in the current folder:
# the program's standard output and error go to out.txt and err.txt, this script's
# progress to session.log. Every wait is bounded; the exit status is the program's,
# or 90 and more when a wait ran out (session.log says which).
#
#   late_shader_run.sh PROGRAM SCENARIO SAVEDIR late FRAME
#   late_shader_run.sh PROGRAM SCENARIO SAVEDIR plain
set -u
program=$1
scenario=$2
savedir=$3
mode=$4
frame=${5:-}

log() { echo "$*" >> session.log; }
pid=
trap '[ -z "$pid" ] || kill -KILL "$pid" 2> /dev/null' EXIT
trap 'exit 124' INT TERM

"$program" -scenario "$scenario" -savedir "$savedir" > out.txt 2> err.txt &
pid=$!
if [ "$mode" = late ]; then
    child=
    tries=3000
    while [ -z "$child" ]; do
        child=$(pgrep -P "$pid" -f -- --velmor-shader-probe | head -n 1)
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { log "no probe child came"; exit 90; }
        [ -n "$child" ] || sleep 0.01
    done
    kill -STOP "$child"
    log "probe child $child stopped"
    tries=1200
    until grep -q "is not ready" out.txt && [ -s "$savedir/$frame" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { kill -CONT "$child"; log "no frame drawn without the shader came"; exit 91; }
        sleep 0.1
    done
    kill -CONT "$child"
    log "probe child $child let go"
fi
wait "$pid"
status=$?
pid=
log "the game ended with status $status"
exit "$status"
