// Steam is not started yet (no application id is ever handed to it), so it has no
// callbacks to run; the shut-down still logs its line.
#include "services/steam.h"

#include "core/console.h"

void Steam_Tick() {}

void Steam_Shutdown() { LogConsole->Output("Steam_Shutdown\n"); }

bool Steam_IsActive() { return false; }
