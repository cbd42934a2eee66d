// The interpreter's view of a quit signal. The signal handler only sets a flag;
// a script run looks at it at every branch and after every builtin call, and then
// pumps the window's messages, which ends the run (the runner's pump aborts the
// script once the quit is seen). So a loop whose passes are slow (a builtin taking
// a tenth of a second) still ends right after the signal, not thousands of
// branches later.
#pragma once

#include "platform/window/window.h"

inline bool VM_QuitSignalled() { return PlatformEvents_QuitSignalCaught != 0; }
