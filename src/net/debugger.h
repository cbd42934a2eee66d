// The remote debugger link as the frame loop sees it.
#pragma once

// True while the debugger holds the game paused (frames then skip the step).
extern bool DebuggerPaused;

// Start-up hook of the remote interface.
void Debug_InitRemoteInterface();
// The debugger's per-frame service.
void Debug_Update();
// Whether the remote debugger link is up.
bool Debug_IsConnected();
