// The instance walk of a selector, shared by the instance and collision commands.
#pragma once

#include <cstdint>

#include "core/registry/variable_registry.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

inline bool Instance_IsLive(const CInstance* instance) {
    return instance != nullptr && !instance->markedForDeletion && !instance->deactivated;
}

// Calls visit(instance), which answers whether to go on, for each live instance the
// selector names, in list order: -3 the current room's active list, an id its
// instance, an object index the object's instances with its descendants'. Other
// selectors (-1 and -2 among them) name nothing.
template <typename Visit>
void ForEachSelected(int32_t selector, Visit visit) {
    if (selector == SELECTOR_ALL) {
        if (RunVars.Room == nullptr) return;
        RunVars.Room->activeInstances.ForEach(
            [&](CInstance* instance) { return !Instance_IsLive(instance) || visit(instance); });
    } else if (selector >= OBJECT_INDEX_LIMIT) {
        CInstance* instance = Instance_Find(selector);
        if (Instance_IsLive(instance)) visit(instance);
    } else if (selector >= 0) {
        CObject* object = Object_Get(selector);
        if (object == nullptr) return;
        object->instancesWithDescendants.ForEach(
            [&](CInstance* instance) { return !Instance_IsLive(instance) || visit(instance); });
    }
}
