#!/bin/sh
# Runs a game with velmor to its end on an X server of its own, through SDL's x11
# driver (GLX), with EGL's vendor list pointing at nothing: a context made the way
# the game makes its own works there, one on SDL's offscreen driver (EGL) does not.
#
#   probe_on_display.sh PROGRAM GAME FRAMES
#
# Runs in the current folder: the program's standard output and error go to out.txt
# and err.txt, this script's progress to session.log. Exit status: the program's, or
# 90 and more when the X server never came (session.log says why).
set -u
program=$1
game=$2
frames=$3

. "$(dirname "$0")/x_session.sh"

start_x 640x480
__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json SDL_VIDEODRIVER=x11 \
    "$program" -game "$game" -frames "$frames" -virtualclock > out.txt 2> err.txt
status=$?
log "the game ended with status $status"
exit "$status"
