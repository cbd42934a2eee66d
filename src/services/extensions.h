// Extension packages of a game (native libraries and their functions). No package
// is loaded yet: starting them succeeds with none, and no function is found.
#pragma once

#include <cstdint>

// Starts the game's extension packages; false stops the game start.
bool Extension_Initialise();
// Ends them (the game ends).
void Extension_Finalise();
// Calls extension function `index` with its arguments; `result` (zeroed by the
// caller) stays 0 while no package is loaded.
struct ScriptValue;
void Extension_Call(int32_t index, int32_t argc, ScriptValue* args, ScriptValue* result);
// The index of the extension function named exactly `name`, or -1.
int32_t Extension_FindFunction(const char* name);
