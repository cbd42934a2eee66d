#!/bin/sh
# Runs a game with velmor on an X server of its own (1280 x 800, no window manager)
# and waits until the game's window stands where it is expected: its client area
# at (X, Y), W x H pixels, as the X server reports it. Then ends the game with a
# termination signal (as closing the window does).
#
#   window_on_display.sh PROGRAM GAME CAPTION X Y W H
#
# Runs in the current folder: the program's standard output and error go to
# out.txt and err.txt, the game's messages to output.txt, the last geometry seen
# to geometry.txt ("X Y W H") and this script's progress to session.log. The X
# server is Xvfb started with -displayfd, so it takes a free display itself. Every
# wait is on a condition, bounded generously. Exit status: 0 when the window stood
# as expected and the game then ended cleanly, 90 and more when a wait ran out or
# the program opened no window (session.log says which), else the program's.
set -u
program=$1
game=$2
caption=$3
want="$4 $5 $6 $7"

log() { echo "$*" >> session.log; }

xvfb_pid=
game_pid=

# wait_for SECONDS COMMAND...: runs the command every tenth of a second until it
# succeeds; fails when it has not within the time, or at once when the game ended.
wait_for() {
    tries=$(($1 * 10))
    shift
    while ! "$@" 2> /dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        if [ -n "$game_pid" ] && ! kill -0 "$game_pid" 2> /dev/null; then
            log "the game ended early"
            return 1
        fi
        sleep 0.1
    done
}

stop_all() {
    [ -z "$game_pid" ] || kill -KILL "$game_pid" 2> /dev/null
    [ -z "$xvfb_pid" ] || kill -TERM "$xvfb_pid" 2> /dev/null
}
trap stop_all EXIT
trap 'exit 124' INT TERM
fail() {
    log "$2"
    exit "$1"
}

: > display.txt
# -noreset: by default the server resets whenever its last client leaves, and a
# reset closes every connection it has accepted, those still in their set-up too.
# The waits below connect and leave again and again (xdotool), so the program's
# own connection, made while one of them leaves, was at times closed before it
# was set up: the program then found no display and ran without a window.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3> display.txt 2> xvfb.log &
xvfb_pid=$!
wait_for 60 grep -q '^[0-9][0-9]*$' display.txt || fail 90 "no X server: $(cat xvfb.log)"
DISPLAY=:$(cat display.txt)
export DISPLAY
log "X server on $DISPLAY"
# The number is written once the server listens; a client's own connection is what
# shows it takes one, so the program is started only after a client has connected.
x_answers() { xdotool getdisplaygeometry > /dev/null; }
wait_for 60 x_answers || fail 90 "the X server on $DISPLAY takes no connection: $(tail -n 5 xvfb.log)"

rm -f output.txt
"$program" -game "$game" -frames 100000 -output output.txt > out.txt 2> err.txt &
game_pid=$!

# A program whose video start failed runs without a window (it says so on its
# output): that ends the wait at once, named, instead of after its whole bound.
headless=
window_shown() {
    if grep -qh "running without a window" out.txt err.txt; then
        headless=1
        return 0
    fi
    wid=$(xdotool search --onlyvisible --name "^$caption\$" | head -n 1)
    [ -n "$wid" ]
}
wid=
wait_for 120 window_shown || fail 91 "the window never showed"
[ -z "$headless" ] || fail 95 "the program opened no window: $(grep -h 'No display' out.txt err.txt); X server: $(tail -n 5 xvfb.log)"
log "window $wid shown"
# The first room sizes the window before its first step.
wait_for 120 test -s output.txt || fail 93 "the game never ran a step"
log "first step run"

# The geometry as "X Y W H", kept in geometry.txt.
placed() {
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    echo "$X $Y $WIDTH $HEIGHT" > geometry.txt
    [ "$X $Y $WIDTH $HEIGHT" = "$want" ]
}
wait_for 120 placed || fail 94 "the window stands at $(cat geometry.txt), not at $want"
log "window at $want"

kill -TERM "$game_pid"
wait "$game_pid"
status=$?
# The program ends a run stopped by SIGTERM with 128 + 15 after its clean shut-down.
[ "$status" -eq 143 ] && status=0
game_pid=
log "the game ended with status $status"
exit "$status"
