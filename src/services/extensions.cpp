/*
 * Gives the extension interface empty bodies; Extension_Call leaves its result argument untouched.
 */
#include "services/extensions.h"

bool Extension_Initialise() { return true; }

void Extension_Finalise() {}

void Extension_Call(int32_t, int32_t, ScriptValue*, ScriptValue*) {}

int32_t Extension_FindFunction(const char*) { return -1; }
