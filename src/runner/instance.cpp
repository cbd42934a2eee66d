// No instance exists yet, so nothing ever reaches these.
#include "runner/instance.h"

void Instance_UpdateObjectLists(CInstance*) {}
bool Instance_IsDeactivated(const CInstance*) { return false; }
