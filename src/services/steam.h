// Steam as the runner's loop sees it.
#pragma once

// Runs the Steam callbacks.
void Steam_Tick();
// Shuts Steam down (logs "Steam_Shutdown").
void Steam_Shutdown();
// Whether the Steam services are up.
bool Steam_IsActive();
