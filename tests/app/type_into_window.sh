#!/bin/sh
# Types "hello" and clicks at (10, 20) into the window of a game run by velmor on
# an X server of its own, then ends the game with a termination signal (as closing
# the window does) once the game has printed the typed text at the clicked position.
#
#   type_into_window.sh PROGRAM GAME CAPTION RECORDING OUTPUT
#
# Runs in the current folder: the program's standard output and error go to
# out.txt and err.txt, this script's progress to session.log. The X server is
# Xvfb started with -displayfd, so it takes a free display itself and parallel runs
# never race for one. Input goes in only once the game is ready for it: its window
# mapped and focused, and its first step run (the first step drops the input that
# arrived before it). Every wait is on a condition, bounded, and long enough for a
# sanitizer build on a loaded machine. Exit status: the program's (0 for its end
# by the script's SIGTERM), or 90 and more when a wait ran out or the program
# opened no window (session.log says which).
set -u
program=$1
game=$2
caption=$3
recording=$4
output=$5

. "$(dirname "$0")/x_session.sh"

start_x 640x480
rm -f "$output" "$recording"
start_game "$program" -game "$game" -record "$recording" -frames 100000 -output "$output"
wait_window "$caption" 94
# Without a window manager the focus is set directly; -f reports the focused window
# as it is (no window manager marks it as a client window).
focus() {
    xdotool windowfocus "$wid"
    [ "$(xdotool getwindowfocus -f)" = "$wid" ]
}
wait_for 60 focus || fail 92 "the window never took the focus"
log "window focused"
wait_for 120 test -s "$output" || fail 93 "the game never ran a step"
log "first step run"

# "h" alone first: the step after it sees it as the last key, pressed in that
# step, however long the steps take.
xdotool type h
wait_for 120 grep -q '^72|[^|]*|1|' "$output" || log "the typed h never arrived"
xdotool type --delay 60 ello
xdotool mousemove --window "$wid" 10 20 click 1
log "typed and clicked"
wait_for 120 grep -q '|10|20|[^|]*|hello$' "$output" || log "the typed text never arrived"

end_game
