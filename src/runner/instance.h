// What the frame loop's pending-change step needs of an instance.
#pragma once

class CInstance;

// Rebuilds the instance's membership of its object's instance lists.
void Instance_UpdateObjectLists(CInstance* instance);
bool Instance_IsDeactivated(const CInstance* instance);
