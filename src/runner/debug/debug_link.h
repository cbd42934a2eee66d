// The runner's side of the remote debugger link: the hooks the link calls (the
// command handlers, the game-structure packet, the picker's hit test, the first
// room, the message pump) and the start-up that brings the link up from the
// command line.
#pragma once

#include <cstdint>

#include "net/debugger.h"

class DebugReply;
class DebugRequest;

// The table runner/wiring.cpp installs.
DebugLinkHooks DebugLink_Hooks();

// The commands the runner serves (state dumps, steps, breakpoints, watches,
// edits); false for a command it does not serve.
bool DebugLink_Command(int32_t command, DebugRequest& request, DebugReply* reply);

// "-remotedebug PORT" (and "-remotedebugwait", "-remotedebugping PORT"): listens on
// 127.0.0.1; false when the server could not listen.
bool DebugLink_Start(int32_t port, bool waitForDebugger, int32_t pingPort);
