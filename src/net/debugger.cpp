// No debugger ever connects yet: the link is down, the game is never paused and
// the per-frame service has nothing to serve.
#include "net/debugger.h"

bool DebuggerPaused = false;

void Debug_InitRemoteInterface() {}

void Debug_Update() {}

bool Debug_IsConnected() { return false; }

void Debug_WaitWhilePaused() {}

int64_t Debug_LastServiceTime = 0;

const char* Debug_StringText(int32_t) { return nullptr; }

int32_t Debug_StringCount() { return 0; }

void Debug_ShowError(const char*) {}
