// The interpreter's view of the player's request to quit: a quit signal (the
// handler only sets a flag) or a quit the runner's message pump saw (a closed
// window). Once one came, a script run ends at its next jump back, so a loop never
// starts another pass, whether its passes are fast or slow builtin calls; the
// straight-line code between (calls, forward jumps) runs to its end, so a quit that
// lands in the middle of a step never cuts a script without loops short.
#pragma once

#include <cstdint>

#include "core/vm/vm.h"
#include "platform/window/window.h"

// VMRun.QuitRequested is set by the runner's pump once it saw the player's quit,
// and cleared for a new run. VMRun.RunsEndedByQuit counts the script runs a quit
// ended at a jump back (their loop never finished): the frame loop compares it
// around a step to tell a step a quit cut short.
inline bool VM_QuitCame() { return PlatformEvents_QuitSignalCaught != 0 || VMRun.QuitRequested; }
