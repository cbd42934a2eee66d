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

. "$(dirname "$0")/x_session.sh"

start_x 1280x800
rm -f output.txt
start_game "$program" -game "$game" -frames 100000 -output output.txt
wait_window "$caption" 95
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

end_game
