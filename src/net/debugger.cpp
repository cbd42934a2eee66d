// No debugger ever connects yet: the link is down, the game is never paused and
// the per-frame service has nothing to serve.
#include "net/debugger.h"

bool DebuggerPaused = false;

void Debug_InitRemoteInterface() {}

void Debug_Update() {}

bool Debug_IsConnected() { return false; }
