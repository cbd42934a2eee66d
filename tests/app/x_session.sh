# Shared by the scripts that run a game with velmor on an X server of their own
# (sourced, not run). They work in the current folder: the program's standard
# output and error go to out.txt and err.txt, the script's progress to
# session.log. The X server is Xvfb started with -displayfd, so it takes a free
# display itself and parallel runs never race for one. Every wait is on a
# condition, bounded, and long enough for a sanitizer build on a loaded machine.
# A failed wait ends the script with a status of 90 and more (session.log says
# which); the X server and the game are stopped whatever the end.

log() { echo "$*" >> session.log; }

xvfb_pid=
game_pid=
wid=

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

# start_x WxH: starts the X server with one screen of that size and exports its
# DISPLAY once a client's connection has shown that it takes one.
start_x() {
    : > display.txt
    # -noreset: by default the server resets whenever its last client leaves, and a
    # reset closes every connection it has accepted, those still in their set-up
    # too. The waits connect and leave again and again (xdotool), so the program's
    # own connection, made while one of them leaves, was at times closed before it
    # was set up: the program then found no display and ran without a window.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3> display.txt 2> xvfb.log &
    xvfb_pid=$!
    wait_for 60 grep -q '^[0-9][0-9]*$' display.txt || fail 90 "no X server: $(cat xvfb.log)"
    DISPLAY=:$(cat display.txt)
    export DISPLAY
    log "X server on $DISPLAY"
    # The number is written once the server listens; a client's own connection is
    # what shows it takes one.
    wait_for 60 x_answers || fail 90 "the X server on $DISPLAY takes no connection: $(tail -n 5 xvfb.log)"
}
x_answers() { xdotool getdisplaygeometry > /dev/null; }

# start_game ARGS...: runs the program with these arguments in the background.
start_game() {
    "$@" > out.txt 2> err.txt &
    game_pid=$!
}

# wait_window CAPTION STATUS: waits until a window of that caption is shown and
# sets wid. A program whose video start failed runs without a window (it says so
# on its output): that ends the wait at once with STATUS, named, instead of after
# its whole bound.
wait_window() {
    headless=
    caption=$1
    wait_for 120 window_shown || fail 91 "the window never showed"
    [ -z "$headless" ] || fail "$2" "the program opened no window: $(grep -h 'No display' out.txt err.txt); X server: $(tail -n 5 xvfb.log)"
    log "window $wid shown"
}
window_shown() {
    if grep -qh "running without a window" out.txt err.txt; then
        headless=1
        return 0
    fi
    wid=$(xdotool search --onlyvisible --name "^$caption\$" | head -n 1)
    [ -n "$wid" ]
}

# end_game: ends the game with a termination signal (as closing the window does)
# and exits with its status; the program ends a run stopped by SIGTERM with
# 128 + 15 after its clean shut-down, which counts as 0 here.
end_game() {
    kill -TERM "$game_pid"
    wait "$game_pid"
    status=$?
    [ "$status" -eq 143 ] && status=0
    game_pid=
    log "the game ended with status $status"
    exit "$status"
}
