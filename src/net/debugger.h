// The remote debugger link as the frame loop sees it.
#pragma once

#include <cstdint>

// True while the debugger holds the game paused (frames then skip the step).
extern bool DebuggerPaused;

// Start-up hook of the remote interface.
void Debug_InitRemoteInterface();
// The debugger's per-frame service.
void Debug_Update();
// Whether the remote debugger link is up.
bool Debug_IsConnected();
// Holds the game while the debugger has it paused.
void Debug_WaitWhilePaused();
// Microseconds of the debugger's last service (the debugging loop serves it between
// instructions when it is due).
extern int64_t Debug_LastServiceTime;
// The debugger's expression string table: the text of an entry (null for an empty
// one) and the entry count.
const char* Debug_StringText(int32_t index);
int32_t Debug_StringCount();
// Shows a runtime error in the debugger, which holds the game until it resumes.
void Debug_ShowError(const char* text);
